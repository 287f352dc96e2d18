#include "FileMask.h"

#include <algorithm>
#include <cstddef>

namespace sumbrook {

namespace {

unsigned char foldCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the character starting at pos: a whole UTF-8 sequence when one starts there,
// else a single byte (names need not be valid UTF-8).
std::size_t characterLength(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (pos + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[pos + i])))
            return 1;
    }
    return length;
}

} // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0;
    // Where the last "*" was seen, and the name position it is currently taken to end at.
    std::size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && foldCase(static_cast<unsigned char>(pattern[p])) ==
                                             foldCase(static_cast<unsigned char>(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            // Let the last "*" take one more character and try again after it.
            p = starPattern + 1;
            starName += characterLength(name, starName);
            n = starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

TFileMask::TFileMask(std::string_view mask) {
    std::size_t start = 0;
    while (start <= mask.size()) {
        const std::size_t end = std::min(mask.find(';', start), mask.size());
        const std::string_view pattern = mask.substr(start, end - start);
        if (pattern == "*.*" || pattern == "*")
            m_everything = true;
        else if (!pattern.empty())
            m_patterns.emplace_back(pattern);
        start = end + 1;
    }
    if (m_patterns.empty())
        m_everything = true;
}

bool TFileMask::Matches(std::string_view name) const {
    if (m_everything)
        return true;
    for (const std::string& pattern : m_patterns) {
        if (MatchesPattern(name, pattern))
            return true;
    }
    return false;
}

} // namespace sumbrook
