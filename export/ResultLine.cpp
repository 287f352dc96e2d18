#include "ResultLine.h"

#include <algorithm>

namespace sumbrook {

TResultLine SplitResultLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    // Without a colon the split works as if the colon stood before the first character.
    const std::size_t statusEnd = colon == std::string_view::npos ? 0 : colon;
    const std::size_t pathStart =
        std::min(colon == std::string_view::npos ? std::size_t{1} : colon + 2, line.size());
    return {std::string(line.substr(0, statusEnd)), std::string(line.substr(pathStart))};
}

} // namespace sumbrook
