// Texts as the spreadsheet takes them: UTF-8, decoded one code point at a time, with the bytes
// of a path that are no UTF-8 shown as the replacement character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sumbrook {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// The code point starting at text[at], and how many bytes it takes; an ill-formed sequence
// gives the replacement character for its first byte alone.
char32_t DecodeCodePoint(std::string_view text, std::size_t at, std::size_t& length);

// The text with every ill-formed sequence, and every code point XML cannot carry (U+FFFE,
// U+FFFF), replaced by the replacement character.
std::string WellFormedUtf8(std::string_view text);

void AppendUtf8(std::string& text, char32_t codePoint);

} // namespace sumbrook
