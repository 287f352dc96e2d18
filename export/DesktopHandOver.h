// What is handed to the user on the desktop, found and launched through GIO. Workbooks: written
// into the user's cache folder under a name of their own, and opened with the desktop's
// application for .xlsx; the program keeps nothing of the file once the application has it.
// Folders: shown by the desktop's application for folders.
#pragma once

#include "Workbook.h"

#include <QUrl>
#include <string>

namespace sumbrook {

inline constexpr const char* XlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr const char* FolderContentType = "inode/directory";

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

// Starts the desktop's application for folders on the folder, a file URL; a file, or a name that
// is no folder now, is never handed on. Throws std::runtime_error, whose text names the folder.
void OpenFolderOnDesktop(const QUrl& folder);

// WriteFreshWorkbook into WorkbookCacheFolder, then OpenWithSpreadsheetApplication.
void HandOverToDesktop(const TWorkbook& workbook);

} // namespace sumbrook
