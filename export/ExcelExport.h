// The spreadsheet export: the results view handed to the spreadsheet application through
// automation, left open and unsaved under the user's control.
#pragma once

#include "ExportRow.h"
#include "platform/BusyCursor.h"

#include <span>
#include <string>

namespace sumbrook {

inline constexpr const char* SpreadsheetProgId = "Excel.Application";

// The rows a sheet of the spreadsheet application holds, its heading row included.
inline constexpr int SheetRows = 1048576;

// Hands the rows to a new workbook of the spreadsheet application, sheetRows rows (at least 2)
// to a sheet. Results beyond what one sheet holds below its heading go on in further sheets,
// "Checksums (2)" and on, each with the heading; what the user is to be told then of where the
// first sheet ends is returned, else nothing. The cursor is busy while the cells are filled.
std::string ExportToSpreadsheet(TBusyCursor& cursor, std::span<const TExportRow> rows,
                                int sheetRows = SheetRows);

} // namespace sumbrook
