/*
 * Turns the last verification's rows into export rows and sends them either to a comma-separated
 * file or to the spreadsheet application. SaveResults checks that there are rows, asks the user
 * which kind of output, and hands over to one of the two exports. The comma-separated path sets
 * the dialog's filter and empties its file name before showing it, and shows the busy cursor only
 * while it writes. The headless page's handlers pass the page as the cursor and its SaveDialog1 as
 * the dialog, so the comma-separated filter stays on that dialog afterwards.
 */
#include "ResultsExport.h"

#include "RunTexts.h"
#include "export/CsvExport.h"

#include <vector>

namespace sumbrook {

namespace {

constexpr std::string_view ExportQuestion =
    "Select \"YES\" for output to Excel. Select \"NO\" for output to CSV. Be aware that older "
    "versions of Excel cannot handle VERY long lists.";

// The rows as the exports take them; they name the rows given, so last as long as those.
std::vector<TExportRow> exportRows(std::span<const TResultRow> rows) {
    // One export row per result, in the order shown, with its status text from StatusText.
    // Reserving up front means the vector never grows while it is filled.
    std::vector<TExportRow> exported;
    exported.reserve(rows.size());
    for (const TResultRow& row : rows)
        exported.push_back({row.kind, StatusText(row.kind), row.shown});
    return exported;
}

} // namespace

void SaveResults(TPrompts& prompts, TBusyCursor& cursor, TFileDialog& saveDialog,
                 std::span<const TResultRow> rows) {
    if (rows.empty()) {
        prompts.ShowMessage("Nothing to save!");
        return;
    }
    // Abort, or any answer other than Yes and No, leaves without exporting anything.
    const TAnswer answer =
        prompts.Confirm(std::string(ExportQuestion), {TAnswer::Yes, TAnswer::No, TAnswer::Abort});
    if (answer == TAnswer::Yes)
        SaveResultsToSpreadsheet(prompts, cursor, rows);
    else if (answer == TAnswer::No)
        SaveResultsAsCsv(prompts, cursor, saveDialog, rows);
}

void SaveResultsAsCsv(TPrompts& prompts, TBusyCursor& cursor, TFileDialog& saveDialog,
                      std::span<const TResultRow> rows) {
    saveDialog.Filter = "Comma Delimited Files (*.csv)|*.csv";
    // Clearing the name makes the dialog open with no file name, rather than one kept from an
    // earlier save.
    saveDialog.FileName.clear();
    if (!prompts.RunSaveDialog(saveDialog))
        return;
    const std::string output = saveDialog.FileName;
    // The file is closed before the cursor returns, on every way out.
    const TBusyScope busy(cursor);
    WriteCsv(output, exportRows(rows));
}

void SaveResultsToSpreadsheet(TPrompts& prompts, TBusyCursor& cursor,
                              std::span<const TResultRow> rows, int sheetRows) {
    // Told once the cursor is back and the application has the workbook.
    const std::string notice = ExportToSpreadsheet(cursor, exportRows(rows), sheetRows);
    // An empty notice means there is nothing to tell the user.
    if (!notice.empty())
        prompts.ShowMessage(notice);
}

void SaveBtnClick(THeadlessPage& page) {
    SaveResults(page.Prompts(), page, page.SaveDialog1, page.Rows());
}

void PrintToCSV(THeadlessPage& page) {
    SaveResultsAsCsv(page.Prompts(), page, page.SaveDialog1, page.Rows());
}

void PrintToExcel(THeadlessPage& page) {
    SaveResultsToSpreadsheet(page.Prompts(), page, page.Rows());
}

// sheetRows is passed on unchanged; PrintToExcel leaves it at the default, SheetRows.
void PrintToExcelInSheets(THeadlessPage& page, int sheetRows) {
    SaveResultsToSpreadsheet(page.Prompts(), page, page.Rows(), sheetRows);
}

} // namespace sumbrook
