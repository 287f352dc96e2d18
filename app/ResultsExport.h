// "Save Results To File" as the window and the headless page have it: the question, the dialog
// and the export it chooses, over the rows of the last verification; and the headless page's
// handlers for it.
#pragma once

#include "HeadlessPage.h"
#include "export/ExcelExport.h"
#include "lists/RunResults.h"
#include "platform/BusyCursor.h"
#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <span>

namespace sumbrook {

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

// The headless page's "Save Results To File", and the two exports it chooses between.
void SaveBtnClick(THeadlessPage& page);
void PrintToCSV(THeadlessPage& page);
void PrintToExcel(THeadlessPage& page);
void PrintToExcelInSheets(THeadlessPage& page, int sheetRows);

} // namespace sumbrook
