// What the window and the headless page ask alike before a run or an export: the save dialog of
// a new list, the verify page's open dialog, and "Save Results To File" with its question, its
// dialog and the export it chooses. Each page shows its own results; these take the rows.
#pragma once

#include "export/ExcelExport.h"
#include "lists/RunResults.h"
#include "platform/BusyCursor.h"
#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <span>
#include <string_view>

namespace sumbrook {

// The save dialog's filter for checksum lists, and the open dialog's.
inline constexpr std::string_view ListFileFilter = "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*";
inline constexpr std::string_view OpenListFilter = "MD5 Files (*.md5)|*.md5";

// The save dialog of a new list as a page starts with it: its title, default extension, options
// and filter.
TFileDialog ListSaveDialog();

// Runs the save dialog until it gives a path the list may be written at: one where no file is,
// or one whose file the user agrees to replace, told when it is no checksum list; a No shows the
// dialog again. The dialog keeps the path chosen. False when cancelled.
bool ChooseListPath(TPrompts& prompts, TFileDialog& saveDialog);

// "Save Results To File": says when there is nothing to save, else asks for the output kind and
// hands over to the spreadsheet export (Yes) or the comma-separated export (No).
void SaveResults(TPrompts& prompts, TBusyCursor& cursor, TFileDialog& saveDialog,
                 std::span<const TResultRow> rows);
// Asks for the output path and writes one line per result: index, status and path.
void SaveResultsAsCsv(TPrompts& prompts, TBusyCursor& cursor, TFileDialog& saveDialog,
                      std::span<const TResultRow> rows);
// The results to the spreadsheet application, in sheets of sheetRows rows.
void SaveResultsToSpreadsheet(TPrompts& prompts, TBusyCursor& cursor,
                              std::span<const TResultRow> rows, int sheetRows = SheetRows);

} // namespace sumbrook
