#include "TextWidth.h"

#include "Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sumbrook {

namespace {

// Advance widths of the printable ASCII characters, in units of 1/2048 em.
// clang-format off
constexpr std::uint16_t AsciiAdvance[95] = {
    463,  544,  821, 1038, 1038, 1464, 1397,  452,  621,  621, 1038, 1038,  511,  627,  517,  791, //  !"#$%&'()*+,-./
   1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038,  548,  548, 1038, 1038, 1038,  941, // 0-9 :;<=>?
   1823, 1185, 1114, 1092, 1260, 1000,  941, 1292, 1276,  516,  653, 1064,  861, 1751, 1322, 1356, // @A-O
   1058, 1378, 1112,  941,  998, 1314, 1162, 1822, 1063,  998,  959,  632,  798,  632, 1038, 1038, // P-Z [\]^_
    595,  981, 1076,  866, 1076, 1019,  625,  964, 1076,  470,  490,  931,  470, 1636, 1076, 1080, // `a-o
   1076, 1076,  714,  801,  686, 1076,  925, 1464,  887,  927,  809,  686,  941,  686, 1038,       // p-z {|}~
};
// clang-format on

constexpr double PixelsPerUnit = (11.0 * 96.0 / 72.0) / 2048.0;
constexpr double BoldWidening = 1.04;
// Calibri 11 pt: the widest digit is 7 pixels; a column's width in characters is counted in
// those, with 5 pixels of padding; a fitted cell keeps 7 pixels for its margins.
constexpr double DigitPixels = 7.0;
constexpr double ColumnPadding = 5.0;
constexpr double CellMargins = 7.0;
constexpr double MaxColumnWidth = 255.0;

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

unsigned advanceOf(char32_t c) {
    if (c >= 0x20 && c <= 0x7E)
        return AsciiAdvance[c - 0x20];
    if (c < 0x20 || c == 0x7F)
        return AsciiAdvance[0];
    return isWide(c) ? 2048 : 1000;
}

} // namespace

int TextPixelWidth(std::string_view utf8, bool bold) {
    unsigned widest = 0;
    unsigned line = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        const char32_t c = DecodeCodePoint(utf8, at, length);
        at += length;
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += advanceOf(c);
    }
    widest = std::max(widest, line);
    const double pixels = widest * PixelsPerUnit * (bold ? BoldWidening : 1.0);
    return static_cast<int>(std::ceil(pixels));
}

double FittedColumnWidth(int textPixels) {
    const double characters = (textPixels + CellMargins - ColumnPadding) / DigitPixels;
    // Widths are kept in 1/256 of a character.
    return std::min(MaxColumnWidth, std::ceil(characters * 256.0) / 256.0);
}

} // namespace sumbrook
