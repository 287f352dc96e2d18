/*
 * Looks a row up in the marker map; a row never marked gives nothing.
 */
#include "ResultsModel.h"

namespace sumbrook {

std::optional<int> TResultMarkers::At(int row) const {
    const auto found = m_markers.find(row);
    if (found == m_markers.end())
        return std::nullopt;
    return found->second;
}

} // namespace sumbrook
