// The window's two pages without widgets: the file list, the listing, the results, the labels
// and the bars are data, the dialogs and questions are answered from a script, and every message
// is recorded. It is its runs' sink and shows what they give as the window does, with the same
// words, markers and colours. The tests and the benchmark tool run the real runs on it.
#pragma once

#include "RunTexts.h"
#include "lists/ResultsModel.h"
#include "lists/Runs.h"
#include "platform/BusyCursor.h"
#include "platform/FileDialog.h"
#include "platform/ScriptedPrompts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sumbrook {

struct TLabelModel {
    bool visible = false;
    std::string text;
    std::uint32_t colour = 0;
};

class THeadlessPage : public TBusyCursor, private TRunSink {
public:
    THeadlessPage();
    ~THeadlessPage() override;

    // Lists the folder's files as the window's file list does (see ListFiles) with the mask,
    // none selected.
    void ListFolder(const std::string& folder);
    // Runs a handler inside the standard error report; false when it ended in one, whose text
    // is then in errorReports.
    bool Run(const std::function<void(THeadlessPage&)>& handler);

    // What the page asks and shows through; a test may record more of it.
    virtual TPrompts& Prompts() { return prompts; }
    void SetBusy(bool busy) override { busyDepth += busy ? 1 : -1; }

    bool HasSelection() const;
    // The marker of a row; -1 when it has none.
    int MarkerOf(int row) const;

    // Starts the job and shows what it gives until its end, the busy cursor on meanwhile. A
    // creation that fails leaves the save label empty, as no list was written.
    void Start(TCreationJob job);
    void Start(TVerificationJob job);
    bool RunGoing() const { return m_runs.Going(); }
    void StopRun() { m_runs.Stop(); }
    // Once flag is set, a run going on stops and what it would write is dropped.
    void DropRunsOn(const std::atomic<bool>* flag) { m_runs.DropOn(flag); }

    // The results of the last verification as rows, in the order shown.
    const std::vector<TResultRow>& Rows() const { return m_rows; }
    // Shows a row below the others, as a verification does.
    void ShowRow(const TResultRow& row) { Row(row); }
    // The verify page without its results, their markers and the summary.
    void ClearVerification();

    TScriptedPrompts prompts;
    int busyDepth = 0;
    std::string folder;
    std::vector<std::string> items;
    std::vector<bool> selected;
    std::string mask = "*.*";
    bool includeSubfolders = false;
    bool relativePaths = false;
    bool reportNotInList = false;
    std::vector<std::string> listing;
    std::string saveLabel;
    TResultsModel results;
    std::string label4;
    TLabelModel label5{false, "Errors found", Red};
    TLabelModel label6{false, "", Red};
    std::vector<std::string> errorReports;

    // The dialogs keep their settings between runs.
    TFileDialog open1;
    TFileDialog SaveDialog1;
    // Entries of the last verification that ended in an error, and the files it found that the
    // list does not name.
    int ErrorCount = 0;
    int NotInListCount = 0;

private:
    void Row(const TResultRow& row) override;
    void Entry(const TCreationEntry& entry) override;
    void Unreadable(const std::string& path) override;
    void Ended(const TCheckSummary& summary) override;
    void Ended(const TCreationEnd& end) override;
    void runToEnd(bool creating);

    // Made before the runs and gone after them: a run that ends gives its rows here.
    std::vector<TResultRow> m_rows;
    TRuns m_runs;

public:
    // How far the run going on (or the last one) has come; the run counts into it.
    TRunProgress& Progress = m_runs.Progress;
};

// The handlers of the pages' buttons, as the window's.
void CreateBtnClick(THeadlessPage& page);
void VerifyBtnClick(THeadlessPage& page);
// Verifies the list at listPath as VerifyBtnClick does once the open dialog has chosen it; the
// dialog keeps its name, so the next one starts in the list's folder.
void VerifyList(THeadlessPage& page, const std::string& listPath);
// The verify page shown again: the list path, the results with their markers and the summary go.
void TabSheet2Show(THeadlessPage& page);
// "Save Results To File" is in ResultsExport.h.

} // namespace sumbrook
