// What the runs see of their page: the file list, the listing, the results view, the progress,
// the labels, the dialogs and the messages. The main window implements it with its widgets; the
// headless page implements it with data, for the tests and the benchmark tool. A run's file work
// goes on off the page's thread (StartRun); everything here but Progress is touched on the
// page's thread only.
#pragma once

#include "RunDigests.h"
#include "RunProgress.h"
#include "RunWorker.h"
#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

class TPage {
public:
    // The save dialog starts with its title, default extension, options and filter.
    TPage();
    virtual ~TPage() = default;

    virtual TPrompts& Prompts() = 0;
    // The busy cursor on or off; calls nest.
    virtual void SetBusy(bool busy) = 0;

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

    // Runs work on a thread of its own, the tasks it posts on this one, then finish here. This
    // page returns once finish has run; the window returns at once and stays live meanwhile.
    // The busy cursor is on for the run's length.
    virtual void StartRun(TRunWorker::TWork work, std::function<void()> finish);
    bool RunGoing() const { return m_worker.Going(); }
    // Asks the run going on to stop after what it is doing; its finish still runs.
    void StopRun() { m_worker.RequestStop(); }
    // Once flag is set, a run going on stops and what it would write is dropped (a list being
    // created is not written); see TRunWorker::DropOn.
    void DropRunsOn(const std::atomic<bool>* flag) { m_worker.DropOn(flag); }

    // The dialogs keep their settings between runs.
    TFileDialog open1;
    TFileDialog SaveDialog1;
    // Entries of the last verification that ended in an error, and the files it found that the
    // list does not name.
    int ErrorCount = 0;
    int NotInListCount = 0;
    // How far the run going on (or the last one) has come; the worker counts into it.
    TRunProgress Progress;

protected:
    // Stops a run still going and serves it to its end; a page whose tasks need its own parts
    // calls this before they go.
    void EndRun();
    // The same for a page that goes: the rows and lines the run has not shown yet are dropped,
    // not drawn, and so is what it posts from now on; its questions are still answered.
    void AbandonRun();

    TRunWorker m_worker;
};

// The busy cursor for as long as the scope runs; restored on every way out of it.
class TBusyScope {
public:
    explicit TBusyScope(TPage& page)
        : m_page(page) {
        m_page.SetBusy(true);
    }
    ~TBusyScope() { m_page.SetBusy(false); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TPage& m_page;
};

} // namespace sumbrook
