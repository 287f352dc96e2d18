// How wide a text is drawn in the workbook's default font (Calibri 11 pt at 96 dots per inch),
// and the column width that fits it, for fitting columns to their contents.
#pragma once

#include <string_view>

namespace sumbrook {

// The width of the widest line of text in pixels; bold text is a little wider.
int TextPixelWidth(std::string_view utf8, bool bold);

// A column's width in characters of the default font (as the spreadsheet shows it) that fits
// text of the given width with the cell's margins; at most 255.
double FittedColumnWidth(int textPixels);

inline constexpr double DefaultColumnWidth = 8.43;

} // namespace sumbrook
