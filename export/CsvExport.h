// The "Save Results To File" button: the choice of output kind, and the comma-separated export
// of the results view.
#pragma once

#include "lists/Page.h"

#include <string>
#include <string_view>

namespace sumbrook {

// Checks there is something to save, asks for the output kind and hands over to the
// spreadsheet export (Yes) or the comma-separated export (No).
void SaveBtnClick(TPage& page);
// Asks for the output path and writes one line per result line: index, status and path.
void PrintToCSV(TPage& page);

// A field of a line as RFC 4180 has it: one that holds a comma, a double quote, a CR, an LF or
// a TAB (where a spreadsheet may split cells too) is quoted, its double quotes doubled; any
// other is written as it is.
std::string CsvField(std::string_view field);
// The path's field: a path that starts with "=", "+", "-", "@", TAB or CR, which a spreadsheet
// would read as a formula, is quoted with an apostrophe in front; any other as CsvField writes
// it. So a piece after a comma or TAB that starts a formula is always inside quotes.
std::string CsvPathField(std::string_view path);

} // namespace sumbrook
