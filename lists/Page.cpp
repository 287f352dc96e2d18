/*
 * Sets up the save dialog and ties Progress to the worker, then runs a page's work to its end on
 * this thread, or serves out a run still going when the page stops or leaves.
 */
#include "Page.h"

namespace sumbrook {

TPage::TPage() {
    SaveDialog1.Title = "Save Checksums to File";
    SaveDialog1.DefaultExt = "md5";
    SaveDialog1.OverwritePrompt = true;
    SaveDialog1.PathMustExist = true;
    SaveDialog1.Filter = ListFileFilter;
    Progress.Watch(&m_worker);
}

void TPage::StartRun(TRunWorker::TWork work, std::function<void()> finish) {
    {
        const TBusyScope busy(*this);
        m_worker.Start(std::move(work));
        m_worker.DrainToEnd();
    }
    // finish runs after the busy scope has closed, so the cursor is already back. If DrainToEnd
    // rethrows the work's failure, finish is skipped, but the cursor still goes back.
    finish();
}

void TPage::EndRun() {
    if (!RunGoing())
        return;
    StopRun();
    m_worker.DrainToEnd();
}

void TPage::AbandonRun() {
    if (!RunGoing())
        return;
    StopRun();
    // Dropping before draining means queued rows are never drawn, while queued Call tasks stay and
    // are still answered.
    m_worker.DropPosted();
    m_worker.DrainToEnd();
}

} // namespace sumbrook
