#include "Page.h"

#include "RunTexts.h"
#include "digest/FileDigest.h"
#include "export/CsvExport.h"
#include "export/ExcelExport.h"

#include <sys/stat.h>

namespace sumbrook {

namespace {

constexpr std::string_view ExportQuestion =
    "Select \"YES\" for output to Excel. Select \"NO\" for output to CSV. Be aware that older "
    "versions of Excel cannot handle VERY long lists.";

// Runs the save dialog until it gives a path the list may be written at: one where no file is,
// or one whose file the user agrees to replace, told when it is no checksum list. The question
// is the page's own, so it can say so; a No shows the dialog again. False when cancelled.
bool chooseListPath(TPage& page) {
    TFileDialog shown = page.SaveDialog1;
    shown.OverwritePrompt = false;
    for (;;) {
        if (!page.Prompts().RunSaveDialog(shown))
            return false;
        const std::string& path = shown.FileName;
        struct stat status {};
        const bool exists = ::stat(path.c_str(), &status) == 0;
        if (!exists || !page.SaveDialog1.OverwritePrompt ||
            page.Prompts().ConfirmReplace(shown.Title, ReplaceQuestion(path)))
            break;
    }
    page.SaveDialog1.FileName = shown.FileName;
    return true;
}

// The rows as the exports take them; they name the page's rows, so last as long as those.
std::vector<TExportRow> exportRows(const TPage& page) {
    std::vector<TExportRow> rows;
    rows.reserve(page.Rows().size());
    for (const TResultRow& row : page.Rows())
        rows.push_back({row.kind, StatusText(row.kind), row.shown});
    return rows;
}

} // namespace

int MarkerOf(TRowKind kind) {
    if (kind == TRowKind::NotInList)
        return MarkerNew;
    return IsError(kind) ? MarkerError : MarkerOk;
}

TPage::TPage() {
    SaveDialog1.Title = "Save Checksums to File";
    SaveDialog1.DefaultExt = "md5";
    SaveDialog1.OverwritePrompt = true;
    SaveDialog1.PathMustExist = true;
    SaveDialog1.Filter = ListFileFilter;
}

TPage::~TPage() = default;

void TPage::Start(TCreationJob job) {
    m_creating = true;
    m_runs.Start(std::move(job), m_sink);
    RunStarted();
}

void TPage::Start(TVerificationJob job) {
    m_creating = false;
    m_runs.Start(std::move(job), m_sink);
    RunStarted();
}

void TPage::ClearVerification() {
    ClearResults();
    ClearMarkers();
    m_rows.clear();
    HideStatus();
    HideErrorCount();
    ErrorCount = 0;
    NotInListCount = 0;
}

void TPage::RunStarted() {
    {
        const TBusyScope busy(*this);
        while (!DrainRun())
            m_runs.WaitForTasks(std::chrono::milliseconds(50));
    }
    FinishRun();
}

bool TPage::DrainRun() {
    try {
        return m_runs.Drain();
    } catch (...) {
        if (m_creating)
            SetSaveLabel("");
        throw;
    }
}

void TPage::EndRun() {
    if (!RunGoing())
        return;
    StopRun();
    m_runs.DrainToEnd();
}

void TPage::AbandonRun() {
    if (!RunGoing())
        return;
    StopRun();
    m_runs.DropPosted();
    m_runs.DrainToEnd();
}

void TPage::TSink::Row(const TResultRow& row) {
    const int marker = MarkerOf(row.kind);
    m_page.AppendResult(ResultLineText(row));
    m_page.SetMarker(m_page.ResultLineCount() - 1, marker);
    m_page.m_rows.push_back(row);
    if (marker == MarkerError)
        ++m_page.ErrorCount;
    else if (marker == MarkerNew)
        ++m_page.NotInListCount;
}

void TPage::TSink::Entry(const TCreationEntry& entry) {
    m_page.AppendListing(entry.line);
}

void TPage::TSink::Unreadable(const std::string& path) {
    m_page.Prompts().ShowError(UnableToOpenMessage(path));
}

void TPage::TSink::Ended(const TCheckSummary& summary) {
    const TSummaryWords words = SummaryWords(summary);
    // Red for every summary but one without errors; amber when that found files the list does
    // not name.
    const bool clean = !summary.stopped && summary.Errors() == 0 && summary.Rows() > 0;
    m_page.ShowStatus(words.status, !clean                                   ? Red
                                    : summary.Count(TRowKind::NotInList) > 0 ? Amber
                                                                             : DarkGreen);
    if (!words.errors.empty())
        m_page.ShowErrorCount(words.errors);
    if (summary.unreadFolders > 0)
        m_page.Prompts().ShowMessage(UnreadFoldersMessage(summary.unreadFolders));
}

void TPage::TSink::Ended(const TCreationEnd& end) {
    m_page.Prompts().ShowMessage(CreationReport(end));
}

void CreateBtnClick(TPage& page) {
    // Below the folder the run takes every file, whatever is selected.
    const bool subfolders = page.IncludeSubfolders();
    if (!subfolders && !page.HasSelection()) {
        page.Prompts().ShowMessage("Please select some files first.");
        return;
    }
    page.ClearListing();

    page.SaveDialog1.Filter = ListFileFilter;
    if (!chooseListPath(page))
        return;
    TCreationJob job{page.FolderPath(),         {},
                     page.SaveDialog1.FileName, subfolders,
                     page.RelativePaths(),      page.FileMask()};
    page.SetSaveLabel(job.output);
    for (int index = 0; index < page.ItemCount() && !subfolders; ++index)
        if (page.IsSelected(index))
            job.names.push_back(page.ItemName(index));
    page.Start(std::move(job));
}

void VerifyBtnClick(TPage& page) {
    page.ClearVerification();
    page.SetListPath("");
    page.open1.Filter = "MD5 Files (*.md5)|*.md5";
    if (!page.Prompts().RunOpenDialog(page.open1))
        return;
    VerifyList(page, std::string(page.open1.FileName));
}

void VerifyList(TPage& page, const std::string& listPath) {
    // The open dialog keeps the list's name: it starts in the list's folder the next time.
    page.open1.FileName = listPath;
    page.ClearVerification();
    page.SetListPath(listPath);
    page.Start(TVerificationJob{listPath, page.ReportNotInList()});
}

// The summary goes with the results it summed up.
void TabSheet2Show(TPage& page) {
    page.SetListPath("");
    page.ClearVerification();
}

void SaveBtnClick(TPage& page) {
    if (page.Rows().empty()) {
        page.Prompts().ShowMessage("Nothing to save!");
        return;
    }
    const TAnswer answer = page.Prompts().Confirm(std::string(ExportQuestion),
                                                  {TAnswer::Yes, TAnswer::No, TAnswer::Abort});
    if (answer == TAnswer::Yes)
        PrintToExcel(page);
    else if (answer == TAnswer::No)
        PrintToCSV(page);
}

void PrintToCSV(TPage& page) {
    page.SaveDialog1.Filter = "Comma Delimited Files (*.csv)|*.csv";
    page.SaveDialog1.FileName.clear();
    if (!page.Prompts().RunSaveDialog(page.SaveDialog1))
        return;
    const std::string output = page.SaveDialog1.FileName;
    // The file is closed before the cursor returns, on every way out.
    const TBusyScope busy(page);
    WriteCsv(output, exportRows(page));
}

void PrintToExcel(TPage& page) {
    PrintToExcelInSheets(page, SheetRows);
}

void PrintToExcelInSheets(TPage& page, int sheetRows) {
    // Told once the cursor is back and the application has the workbook.
    const std::string notice = ExportToSpreadsheet(page, exportRows(page), sheetRows);
    if (!notice.empty())
        page.Prompts().ShowMessage(notice);
}

} // namespace sumbrook
