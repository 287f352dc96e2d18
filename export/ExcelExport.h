// The spreadsheet export: the results view handed to the spreadsheet application through
// automation, left open and unsaved under the user's control.
#pragma once

#include "lists/Page.h"

namespace sumbrook {

inline constexpr const char* SpreadsheetProgId = "Excel.Application";

// The rows a sheet of the spreadsheet application holds, its heading row included.
inline constexpr int SheetRows = 1048576;

// Results beyond what one sheet holds below its heading go on in further sheets, "Checksums (2)"
// and on, each with the heading, and the user is told where the first sheet ends.
void PrintToExcel(TPage& page);
// PrintToExcel with sheets of sheetRows rows (at least 2).
void PrintToExcelInSheets(TPage& page, int sheetRows);

} // namespace sumbrook
