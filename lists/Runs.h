// The runs of one page: a creation or a verification at a time, its file work on a thread of
// its own, what it gives handed to its sink on the thread that drains it.
#pragma once

#include "RunProgress.h"
#include "RunResults.h"
#include "RunSink.h"
#include "RunWorker.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace sumbrook {

class TRuns {
public:
    TRuns();
    // A run still going is stopped and served to its end, what it posts dropped.
    ~TRuns();
    TRuns(const TRuns&) = delete;
    TRuns& operator=(const TRuns&) = delete;

    // Starts the job; the run before must have been drained to its end. The sink must outlive
    // the run.
    void Start(TCreationJob job, TRunSink& sink);
    void Start(TVerificationJob job, TRunSink& sink);

    // Started, and not yet drained to its end.
    bool Going() const { return m_worker.Going(); }
    // Asks the run going on to stop after what it is doing; its end still comes.
    void Stop() { m_worker.RequestStop(); }
    // Once flag is set, a run going on stops and what it would write is dropped (a list being
    // created is not written); see TRunWorker::DropOn.
    void DropOn(const std::atomic<bool>* flag) { m_worker.DropOn(flag); }
    // The rows and entries not handed over yet are dropped, and so is what the run gives from
    // now on; its questions are still answered.
    void DropPosted() { m_worker.DropPosted(); }

    // Hands what the run gave so far to its sink. True (once) when the run's work has ended;
    // rethrows what ended it in a failure, and then no end comes.
    bool Drain();
    // Waits until the run asks something of its sink or ends, at most for timeout.
    void WaitForTasks(std::chrono::milliseconds timeout) { m_worker.WaitForTasks(timeout); }
    // Drains until the run's work has ended.
    void DrainToEnd();
    // Stops a run going on and drains it to its end; its end is not given. Abandon also drops
    // what it gave and was not handed over yet, and what it gives from then on (its questions
    // are still answered), for a sink that goes.
    void End();
    void Abandon();
    // Gives the sink the end of the run that was drained to its end; nothing the second time.
    void Finish();
    // Starts the job and drains it to its end on this thread, then gives its end.
    void Run(TCreationJob job, TRunSink& sink);
    void Run(TVerificationJob job, TRunSink& sink);

    // How far the run going on (or the last one) has come; the run counts into it.
    TRunProgress Progress;

private:
    TRunWorker m_worker;
    std::function<void()> m_finish;
};

} // namespace sumbrook
