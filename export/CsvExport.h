// The comma-separated export of a verification's results.
#pragma once

#include "ExportRow.h"

#include <span>
#include <string>
#include <string_view>

namespace sumbrook {

// Writes one line per result at path: its index from 0, its status and its path.
void WriteCsv(const std::string& path, std::span<const TExportRow> rows);

// A field of a line as RFC 4180 has it: one that holds a comma, a double quote, a CR, an LF or
// a TAB (where a spreadsheet may split cells too) is quoted, its double quotes doubled; any
// other is written as it is.
std::string CsvField(std::string_view field);
// The path's field: a path that starts with "=", "+", "-", "@", TAB or CR, which a spreadsheet
// would read as a formula, is quoted with an apostrophe in front; any other as CsvField writes
// it. So a piece after a comma or TAB that starts a formula is always inside quotes.
std::string CsvPathField(std::string_view path);

} // namespace sumbrook
