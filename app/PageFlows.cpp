#include "PageFlows.h"

#include "RunTexts.h"
#include "export/CsvExport.h"

#include <sys/stat.h>
#include <vector>

namespace sumbrook {

namespace {

constexpr std::string_view ExportQuestion =
    "Select \"YES\" for output to Excel. Select \"NO\" for output to CSV. Be aware that older "
    "versions of Excel cannot handle VERY long lists.";

// The rows as the exports take them; they name the rows given, so last as long as those.
std::vector<TExportRow> exportRows(std::span<const TResultRow> rows) {
    std::vector<TExportRow> exported;
    exported.reserve(rows.size());
    for (const TResultRow& row : rows)
        exported.push_back({row.kind, StatusText(row.kind), row.shown});
    return exported;
}

} // namespace

TFileDialog ListSaveDialog() {
    TFileDialog dialog;
    dialog.Title = "Save Checksums to File";
    dialog.DefaultExt = "md5";
    dialog.OverwritePrompt = true;
    dialog.PathMustExist = true;
    dialog.Filter = ListFileFilter;
    return dialog;
}

bool ChooseListPath(TPrompts& prompts, TFileDialog& saveDialog) {
    saveDialog.Filter = ListFileFilter;
    // The question is the page's own, so it can say when the file is no checksum list.
    TFileDialog shown = saveDialog;
    shown.OverwritePrompt = false;
    for (;;) {
        if (!prompts.RunSaveDialog(shown))
            return false;
        const std::string& path = shown.FileName;
        struct stat status {};
        const bool exists = ::stat(path.c_str(), &status) == 0;
        if (!exists || !saveDialog.OverwritePrompt ||
            prompts.ConfirmReplace(shown.Title, ReplaceQuestion(path)))
            break;
    }
    saveDialog.FileName = shown.FileName;
    return true;
}

void SaveResults(TPrompts& prompts, TBusyCursor& cursor, TFileDialog& saveDialog,
                 std::span<const TResultRow> rows) {
    if (rows.empty()) {
        prompts.ShowMessage("Nothing to save!");
        return;
    }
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
    if (!notice.empty())
        prompts.ShowMessage(notice);
}

} // namespace sumbrook
