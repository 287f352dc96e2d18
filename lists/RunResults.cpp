/*
 * Adds up a verification summary's per-kind row counts, either all of them or only the error
 * kinds.
 */
#include "RunResults.h"

#include <numeric>

namespace sumbrook {

std::size_t TCheckSummary::Rows() const {
    return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

std::size_t TCheckSummary::Errors() const {
    std::size_t errors = 0;
    // Walks the kinds by index, so RowKindCount must match TRowKind's members.
    for (std::size_t kind = 0; kind < RowKindCount; ++kind)
        if (IsError(static_cast<TRowKind>(kind)))
            errors += counts[kind];
    return errors;
}

} // namespace sumbrook
