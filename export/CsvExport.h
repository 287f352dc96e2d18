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

// The path as its field of a line: as it is, unless a comma-separated piece of it would start
// a formula in a spreadsheet; then quoted, with an apostrophe in front when the path itself
// starts one.
std::string CsvPathField(std::string_view path);

} // namespace sumbrook
