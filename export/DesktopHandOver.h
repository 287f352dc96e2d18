// Workbooks handed to the user on the desktop: written into the user's cache folder under a
// name of their own, and opened with the desktop's application for .xlsx, found and launched
// through GIO. The program keeps nothing of the file once the application has it.
#pragma once

#include "Workbook.h"

#include <string>

namespace sumbrook {

inline constexpr const char* XlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// $XDG_CACHE_HOME/sumbrook (when XDG_CACHE_HOME is an absolute path), else ~/.cache/sumbrook,
// made when missing. Throws std::runtime_error.
std::string WorkbookCacheFolder();

// Writes the workbook into folder under a name no file there has yet, named after its active
// sheet ("Checksums.xlsx", then "Checksums-2.xlsx", ...); never replaces a file. Returns the
// path. Throws std::runtime_error.
std::string WriteFreshWorkbook(const TWorkbook& workbook, const std::string& folder);

// Starts the desktop's application for .xlsx on the file. Throws std::runtime_error, whose text
// names the file; without such an application it tells the user where the workbook was saved.
void OpenWithSpreadsheetApplication(const std::string& path);

// WriteFreshWorkbook into WorkbookCacheFolder, then OpenWithSpreadsheetApplication.
void HandOverToDesktop(const TWorkbook& workbook);

} // namespace sumbrook
