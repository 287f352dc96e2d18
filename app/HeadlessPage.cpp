/*
 * Shows the same runs as the window but synchronously, keeping everything they show as plain
 * fields. Start hands the job to TRuns with this page as the sink, then runToEnd drains it under a
 * busy scope and finishes it. The sink overrides append rows, listing lines and messages to those
 * fields. The button handlers read and fill the fields as the window's handlers do before
 * starting. Run records error reports in errorReports while a handler runs.
 */
#include "HeadlessPage.h"

#include "PageFlows.h"
#include "RunTexts.h"
#include "digest/FileDigest.h"
#include "lists/FileList.h"
#include "platform/ErrorReport.h"

#include <algorithm>

namespace sumbrook {

THeadlessPage::THeadlessPage()
    : SaveDialog1(ListSaveDialog()) {}

THeadlessPage::~THeadlessPage() = default;

void THeadlessPage::ListFolder(const std::string& path) {
    TFileListing listing = ListFiles(path, mask);
    folder = std::move(listing.folder);
    items = std::move(listing.names);
    // Every new listing starts with one false flag per name, so an earlier selection never carries
    // over.
    selected.assign(items.size(), false);
}

bool THeadlessPage::Run(const std::function<void(THeadlessPage&)>& handler) {
    const std::size_t before = errorReports.size();
    // Counting the reports first lets Run tell whether this handler added any, even when
    // errorReports already holds older ones.
    SetErrorReporter([this](const std::string& text) { errorReports.push_back(text); });
    Guarded([&] { handler(*this); });
    SetErrorReporter(nullptr);
    return errorReports.size() == before;
}

bool THeadlessPage::HasSelection() const {
    return std::find(selected.begin(), selected.end(), true) != selected.end();
}

int THeadlessPage::MarkerOf(int row) const {
    // A row with no marker gives -1.
    return results.markers.At(row).value_or(-1);
}

void THeadlessPage::Start(TCreationJob job) {
    m_runs.Start(std::move(job), *this);
    runToEnd(true);
}

void THeadlessPage::Start(TVerificationJob job) {
    m_runs.Start(std::move(job), *this);
    runToEnd(false);
}

// The busy scope closes before Finish, so busyDepth is back down when Finish reports. A failed
// drain clears the save label of a creation and rethrows without calling Finish.
void THeadlessPage::runToEnd(bool creating) {
    {
        const TBusyScope busy(*this);
        try {
            m_runs.DrainToEnd();
        } catch (...) {
            if (creating)
                saveLabel.clear();
            throw;
        }
    }
    m_runs.Finish();
}

void THeadlessPage::ClearVerification() {
    results.rows.clear();
    results.markers.Clear();
    m_rows.clear();
    label5.visible = false;
    label6.visible = false;
    ErrorCount = 0;
    NotInListCount = 0;
}

void THeadlessPage::Row(const TResultRow& row) {
    const int marker = sumbrook::MarkerOf(row.kind);
    results.rows.push_back(ResultLineText(row));
    // The marker goes on the row just appended, at index size - 1.
    results.markers.Set(static_cast<int>(results.rows.size()) - 1, marker);
    m_rows.push_back(row);
    if (marker == MarkerError)
        ++ErrorCount;
    else if (marker == MarkerNew)
        ++NotInListCount;
}

void THeadlessPage::Entry(const TCreationEntry& entry) {
    listing.push_back(entry.line);
}

void THeadlessPage::Unreadable(const std::string& path) {
    Prompts().ShowError(UnableToOpenMessage(path));
}

void THeadlessPage::Ended(const TCheckSummary& summary) {
    const TSummaryWords words = SummaryWords(summary);
    label5 = {true, words.status, SummaryColour(summary)};
    // label6 keeps its colour; when there are no error words it is left as it was, hidden after
    // ClearVerification.
    if (!words.errors.empty())
        label6 = {true, words.errors, label6.colour};
    if (summary.unreadFolders > 0)
        Prompts().ShowMessage(UnreadFoldersMessage(summary.unreadFolders));
}

void THeadlessPage::Ended(const TCreationEnd& end) {
    Prompts().ShowMessage(CreationReport(end));
}

void CreateBtnClick(THeadlessPage& page) {
    // Below the folder the run takes every file, whatever is selected.
    if (!page.includeSubfolders && !page.HasSelection()) {
        page.Prompts().ShowMessage("Please select some files first.");
        return;
    }
    page.listing.clear();
    if (!ChooseListPath(page.Prompts(), page.SaveDialog1))
        return;
    TCreationJob job{
        page.folder,        {},       page.SaveDialog1.FileName, page.includeSubfolders,
        page.relativePaths, page.mask};
    page.saveLabel = job.output;
    // With subfolders the loop never runs and names stays empty.
    for (std::size_t index = 0; index < page.items.size() && !job.subfolders; ++index)
        if (page.selected[index])
            job.names.push_back(page.items[index]);
    page.Start(std::move(job));
}

void VerifyBtnClick(THeadlessPage& page) {
    page.ClearVerification();
    page.label4.clear();
    page.open1.Filter = OpenListFilter;
    if (!page.Prompts().RunOpenDialog(page.open1))
        return;
    VerifyList(page, std::string(page.open1.FileName));
}

void VerifyList(THeadlessPage& page, const std::string& listPath) {
    // The open dialog keeps the list's name: it starts in the list's folder the next time.
    page.open1.FileName = listPath;
    page.ClearVerification();
    page.label4 = listPath;
    page.Start(TVerificationJob{listPath, page.reportNotInList});
}

void TabSheet2Show(THeadlessPage& page) {
    page.label4.clear();
    page.ClearVerification();
}

} // namespace sumbrook
