// The window's pages without their widgets: what the create and the verify page show and ask,
// and the handlers of their buttons. The main window implements the page with its widgets; the
// headless page implements it with data, for the tests and the benchmark tool. The page is its
// runs' sink: it turns their entries, rows and ends into the listing, the result lines with their
// markers, the labels and the messages. A run's file work goes on off the page's thread;
// everything here but Progress is touched on the page's thread only.
#pragma once

#include "lists/ResultsModel.h"
#include "lists/Runs.h"
#include "platform/BusyCursor.h"
#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sumbrook {

// The marker images beside results: green, red, and amber for a file the list does not name.
inline constexpr int MarkerOk = 0;
inline constexpr int MarkerError = 1;
inline constexpr int MarkerNew = 2;

// Label colours as 0xRRGGBB.
inline constexpr std::uint32_t Red = 0xFF0000;
inline constexpr std::uint32_t DarkGreen = 0x008000;
// The summary of a verification without errors that found files the list does not name.
inline constexpr std::uint32_t Amber = 0xC07000;

// The save dialog's filter for checksum lists.
inline constexpr std::string_view ListFileFilter = "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*";

// The marker a row of the kind gets.
int MarkerOf(TRowKind kind);

class TPage : public TBusyCursor {
public:
    // The save dialog starts with its title, default extension, options and filter.
    TPage();
    ~TPage() override;

    virtual TPrompts& Prompts() = 0;

    // The file list.
    virtual std::string FolderPath() const = 0;
    virtual int ItemCount() const = 0;
    virtual bool HasSelection() const = 0;
    virtual bool IsSelected(int index) const = 0;
    virtual std::string ItemName(int index) const = 0;
    // The file list's mask (its filter's patterns, see TFileMask); a run over the subfolders
    // applies it to the names below the folder too.
    virtual std::string FileMask() const { return "*.*"; }

    // The creation page. With IncludeSubfolders the run takes every file below the folder the
    // file list would show in its own folder, whatever is selected; with RelativePaths the
    // entries name their files relative to the list's own folder. Both are off by default.
    virtual bool IncludeSubfolders() const { return false; }
    virtual bool RelativePaths() const { return false; }
    virtual void ClearListing() = 0;
    virtual void AppendListing(const std::string& line) = 0;
    virtual int ListingLineCount() const = 0;
    virtual void SetSaveLabel(const std::string& path) = 0;

    // The verify page. With ReportNotInList (off by default) the run also gives a row to every
    // file of the tree the list covers that no entry names.
    virtual bool ReportNotInList() const { return false; }
    virtual void ClearResults() = 0;
    virtual void ClearMarkers() = 0;
    virtual void AppendResult(const std::string& line) = 0;
    virtual int ResultLineCount() const = 0;
    virtual std::string ResultLine(int index) const = 0;
    // A row keeps the first marker put on it.
    virtual void SetMarker(int row, int image) = 0;
    virtual std::string ListPath() const = 0;
    virtual void SetListPath(const std::string& path) = 0;
    virtual void ShowStatus(const std::string& text, std::uint32_t colour) = 0; // Label5
    virtual void HideStatus() = 0;
    virtual void ShowErrorCount(const std::string& text) = 0; // Label6
    virtual void HideErrorCount() = 0;

    // Starts the job, the dialogs asked already. This page returns once the run's end is shown;
    // the window returns at once and stays live meanwhile (see RunStarted).
    void Start(TCreationJob job);
    void Start(TVerificationJob job);
    bool RunGoing() const { return m_runs.Going(); }
    // Asks the run going on to stop after what it is doing; its end is still shown.
    void StopRun() { m_runs.Stop(); }
    // Once flag is set, a run going on stops and what it would write is dropped (a list being
    // created is not written); see TRunWorker::DropOn.
    void DropRunsOn(const std::atomic<bool>* flag) { m_runs.DropOn(flag); }

    // The results of the last verification as rows, in the order shown.
    const std::vector<TResultRow>& Rows() const { return m_rows; }
    // Shows a row below the others as a verification does.
    void ShowRow(const TResultRow& row) { m_sink.Row(row); }
    // The verify page shown again: the list path, the results with their markers and the
    // summary go.
    void ClearVerification();

    // The dialogs keep their settings between runs.
    TFileDialog open1;
    TFileDialog SaveDialog1;
    // Entries of the last verification that ended in an error, and the files it found that the
    // list does not name.
    int ErrorCount = 0;
    int NotInListCount = 0;

protected:
    // Called once a run has started: this page drains it to its end on this thread, with the
    // busy cursor on, then shows its end. A page that drains it elsewhere overrides this and
    // then calls DrainRun until it returns true, then FinishRun.
    virtual void RunStarted();
    // Hands over what the run gave so far; true (once) at its end. A creation that failed
    // leaves the save label empty, as no list was written, before the failure goes on.
    bool DrainRun();
    // Shows the end of the run that was drained to its end.
    void FinishRun() { m_runs.Finish(); }
    // Stops a run still going and serves it to its end; a page whose parts the run needs calls
    // this before they go. Its end is not shown.
    void EndRun();
    // The same for a page that goes: what the run gave and was not shown yet is dropped, and so
    // is what it gives from now on; its questions are still answered.
    void AbandonRun();

    TRuns m_runs;

private:
    class TSink final : public TRunSink {
    public:
        explicit TSink(TPage& page)
            : m_page(page) {}
        void Row(const TResultRow& row) override;
        void Entry(const TCreationEntry& entry) override;
        void Unreadable(const std::string& path) override;
        void Ended(const TCheckSummary& summary) override;
        void Ended(const TCreationEnd& end) override;

    private:
        TPage& m_page;
    };

    TSink m_sink{*this};
    bool m_creating = false;
    std::vector<TResultRow> m_rows;

public:
    // How far the run going on (or the last one) has come; the run counts into it.
    TRunProgress& Progress = m_runs.Progress;
    // How the runs digest their files; one at a time only to compare the engine against.
    TDigestWay& DigestWay = m_runs.DigestWay;
};

// The handlers of the pages' buttons, and the verification of a list chosen elsewhere.
void CreateBtnClick(TPage& page);
void VerifyBtnClick(TPage& page);
// Verifies the list at listPath as VerifyBtnClick does once the open dialog has chosen it; the
// dialog keeps its name, so the next one starts in the list's folder.
void VerifyList(TPage& page, const std::string& listPath);
// The page shown again: the list path, the results with their markers and the summary go.
void TabSheet2Show(TPage& page);
// "Save Results To File": checks there is something to save, asks for the output kind and hands
// over to the spreadsheet export (Yes) or the comma-separated export (No).
void SaveBtnClick(TPage& page);
// Asks for the output path and writes one line per result: index, status and path.
void PrintToCSV(TPage& page);
// The results to the spreadsheet application, in sheets of sheetRows rows (its own by default).
void PrintToExcel(TPage& page);
void PrintToExcelInSheets(TPage& page, int sheetRows);

} // namespace sumbrook
