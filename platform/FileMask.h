// The file list's mask: patterns separated by ";", each with "*" and "?" wildcards, matched
// against a name's bytes without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sumbrook {

class TFileMask {
public:
    explicit TFileMask(std::string_view mask);

    // True when name matches any pattern. "*.*" matches every name, with or without a dot; a
    // mask without any pattern matches every name too.
    bool Matches(std::string_view name) const;

private:
    std::vector<std::string> m_patterns;
    bool m_everything = false;
};

// One pattern: "*" stands for any run of characters, "?" for exactly one character (one UTF-8
// sequence where the name holds a valid one, else one byte). Letters compare in ASCII case.
bool MatchesPattern(std::string_view name, std::string_view pattern);

} // namespace sumbrook
