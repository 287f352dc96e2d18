/*
 * Decodes and encodes UTF-8 one code point at a time, and rebuilds a text so that it is
 * well-formed. DecodeCodePoint reads the sequence at a position and reports its byte length. For
 * an ill-formed sequence it gives the replacement character with a length of 1, so a caller steps
 * past one byte. WellFormedUtf8 walks the text with it, copying good sequences byte for byte. It
 * writes U+FFFD, encoded by AppendUtf8, in place of bad ones and of U+FFFE and U+FFFF.
 */
#include "Utf8.h"

namespace sumbrook {

char32_t DecodeCodePoint(std::string_view text, std::size_t at, std::size_t& length) {
    // Bytes are read unsigned and relative to at, so comparisons with 0x80 and above hold whatever
    // the signedness of char; at must be below text.size().
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // Length is set to 1 before any early return, so every replacement character makes the caller
    // skip only the lead byte.
    length = 1;
    if (lead < 0x80)
        return lead;

    std::size_t count = 0;
    char32_t codePoint = 0;
    char32_t lowest = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and up would pass
    // U+10FFFF, so they fall to the else branch along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        codePoint = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        codePoint = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        codePoint = lead & 0x07;
        lowest = 0x10000;
    } else {
        return ReplacementCharacter;
    }
    // A sequence cut off by the end of the text is ill-formed.
    if (at + count > text.size())
        return ReplacementCharacter;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return ReplacementCharacter;
        // Each continuation byte adds six bits: E2 82 AC gives ((0x2 << 6 | 0x02) << 6) | 0x2C =
        // 0x20AC.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last plane are no characters.
    if (codePoint < lowest || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return ReplacementCharacter;
    length = count;
    return codePoint;
}

// Picks one to four bytes by the size of the value: U+00E9 takes the two-byte branch and gives
// 0xC3 0xA9.
void AppendUtf8(std::string& text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += char(codePoint);
    } else if (codePoint < 0x800) {
        text += char(0xC0 | (codePoint >> 6));
        text += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += char(0xE0 | (codePoint >> 12));
        text += char(0x80 | ((codePoint >> 6) & 0x3F));
        text += char(0x80 | (codePoint & 0x3F));
    } else {
        text += char(0xF0 | (codePoint >> 18));
        text += char(0x80 | ((codePoint >> 12) & 0x3F));
        text += char(0x80 | ((codePoint >> 6) & 0x3F));
        text += char(0x80 | (codePoint & 0x3F));
    }
}

std::string WellFormedUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        char32_t codePoint = DecodeCodePoint(text, at, length);
        // These two decode as valid, but XML cannot carry them.
        if (codePoint == 0xFFFE || codePoint == 0xFFFF)
            codePoint = ReplacementCharacter;
        // A genuine U+FFFD in the input also lands here and comes out as the same three bytes.
        if (codePoint == ReplacementCharacter)
            AppendUtf8(result, codePoint);
        else
            result.append(text.substr(at, length));
        at += length;
    }
    return result;
}

} // namespace sumbrook
