// A result line of the verification taken apart into its status and its path, as both exports
// read the results view.
#pragma once

#include <string>
#include <string_view>

namespace sumbrook {

struct TResultLine {
    std::string status;
    std::string path;
};

// The status is the text before the first colon; the path starts two characters after it and
// runs to the end of the line. A line without a colon gives an empty status and the line
// without its first character.
TResultLine SplitResultLine(std::string_view line);

} // namespace sumbrook
