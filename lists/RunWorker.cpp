/*
 * Runs one work at a time on its own thread and lets it hand tasks to the thread that drains it.
 * Post queues tasks that nothing waits for, while Call blocks the work until its task has run
 * there. Drain runs the queued tasks in order. Once the queue is empty and the work has ended, it
 * joins the thread and rethrows the work's failure. A mutex guards the queue and the end flags,
 * and the condition variable wakes the drainer when a call waits or the work ends.
 */
#include "RunWorker.h"

#include <future>
#include <pthread.h>
#include <stdexcept>
#include <utility>

namespace sumbrook {

TRunWorker::~TRunWorker() {
    if (!m_going)
        return;
    // Asking to stop first lets the work end soon, and draining answers any Call it is blocked in
    // before the join.
    RequestStop();
    // A failure of a work nobody waits for any more has nowhere to go.
    try {
        DrainToEnd();
    } catch (...) {
    }
}

void TRunWorker::Start(TWork work) {
    if (m_going)
        throw std::logic_error("a run is already going");
    // The last run's state is cleared before the new thread exists.
    m_stop = false;
    m_ended = false;
    m_failure = nullptr;
    m_dropping = false;
    m_going = true;
    m_thread = std::thread([this, work = std::move(work)] {
        ::pthread_setname_np(::pthread_self(), "run");
        std::exception_ptr failure;
        try {
            work(*this);
        } catch (...) {
            failure = std::current_exception();
        }
        // Failure and end are set together under the mutex, so a drainer that sees m_ended also
        // finds the failure.
        const std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_ended = true;
        m_posted.notify_all();
    });
}

void TRunWorker::Post(TTask task) {
    // Rows and lines are drained in batches: waking the page's thread for each would cost a
    // switch per file, more than digesting a small file does.
    const std::lock_guard lock(m_mutex);
    if (!m_dropping)
        m_tasks.push_back({std::move(task), false});
}

void TRunWorker::DropPosted() {
    const std::lock_guard lock(m_mutex);
    m_dropping = true;
    // Only posted tasks go; queued calls stay, so their callers are still answered.
    std::erase_if(m_tasks, [](const TQueued& queued) { return !queued.call; });
}

void TRunWorker::Call(TTask task) {
    std::promise<void> done;
    std::future<void> answered = done.get_future();
    // The task refers to task and done on this stack. get() keeps the frame alive until the task
    // has run, and rethrows its exception on the worker's thread.
    post([&task, &done] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    answered.get();
}

void TRunWorker::post(TTask task) {
    const std::lock_guard lock(m_mutex);
    m_tasks.push_back({std::move(task), true});
    // Only calls notify, so a drainer wakes at once for a question and picks up posted batches at
    // its next poll.
    m_callWaiting = true;
    m_posted.notify_all();
}

bool TRunWorker::Drain() {
    if (!m_going)
        return false;
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (m_tasks.empty()) {
            m_callWaiting = false;
            if (!m_ended)
                return false;
            lock.unlock();
            m_thread.join();
            m_going = false;
            if (m_failure)
                std::rethrow_exception(std::exchange(m_failure, nullptr));
            return true;
        }
        // The task runs outside the lock, so the work can go on posting meanwhile.
        TTask task = std::move(m_tasks.front().task);
        m_tasks.pop_front();
        lock.unlock();
        task();
    }
}

void TRunWorker::WaitForTasks(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_posted.wait_for(lock, timeout, [this] { return m_callWaiting || m_ended; });
}

void TRunWorker::DrainToEnd() {
    // The 5 ms wait bounds how long posted batches sit unnoticed, since posting does not notify.
    while (!Drain())
        WaitForTasks(std::chrono::milliseconds(5));
}

} // namespace sumbrook
