/*
 * Wraps one TRunWorker for the page's creation and verification runs. Each Start hands the worker
 * a closure that runs WriteList or CheckList into an end record shared with m_finish, so Finish
 * can give that record to the sink once the work is over. Drain and DrainToEnd pass through to the
 * worker and clear m_finish when they rethrow the work's failure, so Finish gives an end only for
 * a run that ended without throwing.
 */
#include "Runs.h"

#include "CreationRun.h"
#include "VerificationRun.h"

#include <memory>
#include <utility>

namespace sumbrook {

TRuns::TRuns() {
    Progress.Watch(&m_worker);
}

TRuns::~TRuns() {
    Abandon();
}

void TRuns::End() {
    if (!Going())
        return;
    Stop();
    DrainToEnd();
}

void TRuns::Abandon() {
    if (!Going())
        return;
    Stop();
    // Dropping comes after the stop request and before draining, so no row posted by the stopping
    // run reaches a sink that is going away.
    DropPosted();
    DrainToEnd();
}

void TRuns::Start(TCreationJob job, TRunSink& sink) {
    auto end = std::make_shared<TCreationEnd>();
    end->listPath = job.output;
    // Cleared before the worker starts, so a Start that throws leaves no earlier run's end behind
    // for Finish to give.
    m_finish = nullptr;
    m_worker.Start([this, job = std::move(job), &sink, end](TRunWorker& worker) {
        WriteList(job, sink, worker, Progress, *end);
    });
    m_finish = [&sink, end] { sink.Ended(*end); };
}

void TRuns::Start(TVerificationJob job, TRunSink& sink) {
    auto summary = std::make_shared<TCheckSummary>();
    m_finish = nullptr;
    m_worker.Start([this, job = std::move(job), &sink, summary](TRunWorker& worker) {
        CheckList(job, sink, worker, Progress, *summary);
    });
    m_finish = [&sink, summary] { sink.Ended(*summary); };
}

bool TRuns::Drain() {
    try {
        return m_worker.Drain();
    } catch (...) {
        m_finish = nullptr;
        throw;
    }
}

void TRuns::DrainToEnd() {
    try {
        m_worker.DrainToEnd();
    } catch (...) {
        m_finish = nullptr;
        throw;
    }
}

void TRuns::Finish() {
    if (const std::function<void()> finish = std::exchange(m_finish, nullptr))
        finish();
}

void TRuns::Run(TCreationJob job, TRunSink& sink) {
    Start(std::move(job), sink);
    DrainToEnd();
    Finish();
}

void TRuns::Run(TVerificationJob job, TRunSink& sink) {
    Start(std::move(job), sink);
    DrainToEnd();
    Finish();
}

} // namespace sumbrook
