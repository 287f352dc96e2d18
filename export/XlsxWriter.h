// A workbook of the spreadsheet server written as an .xlsx file through libxlsxwriter.
#pragma once

#include "Workbook.h"

#include <string>
#include <string_view>

namespace sumbrook {

// Writes the workbook at path, replacing a file there. Cell texts are written as text, never
// read as formulas or numbers. Throws std::runtime_error.
void WriteXlsx(const TWorkbook& workbook, const std::string& path);

// The text as an .xlsx cell holds it: well-formed UTF-8, and a literal "_xHHHH_" written so
// that it does not read back as the escape the format uses for control characters.
std::string XlsxCellText(std::string_view text);

} // namespace sumbrook
