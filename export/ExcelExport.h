// The spreadsheet export: the results view handed to the spreadsheet application through
// automation, left open and unsaved under the user's control.
#pragma once

#include "lists/Page.h"

namespace sumbrook {

inline constexpr const char* SpreadsheetProgId = "Excel.Application";

void PrintToExcel(TPage& page);

} // namespace sumbrook
