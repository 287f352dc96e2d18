// A run's file work on a thread of its own, and the hand-over of what it gives to the page's
// thread. The worker posts tasks (an entry written, a result row); the page's thread runs them
// in the order posted whenever it drains them. A call the worker must see answered (the message
// on a file that cannot be read) is posted the same way and the worker waits for it, so messages
// and rows keep their order. Nothing here needs an event loop: the window drains on a timer, the
// headless page and the tests drain in a loop of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace sumbrook {

class TRunWorker {
public:
    using TTask = std::function<void()>;
    using TWork = std::function<void(TRunWorker& worker)>;

    TRunWorker() = default;
    // Asks a work still going to stop, serves its calls meanwhile, and waits for its end.
    ~TRunWorker();
    TRunWorker(const TRunWorker&) = delete;
    TRunWorker& operator=(const TRunWorker&) = delete;

    // Starts work on a new thread; a work already going must have been drained to its end.
    void Start(TWork work);

    // The worker's side. Post queues a task for the page's thread; Call queues one and waits
    // until it has run there, rethrowing what it threw.
    void Post(TTask task);
    void Call(TTask task);
    bool StopRequested() const { return m_stop.load(std::memory_order_relaxed) || DropRequested(); }
    // Whether the work is to stop and leave nothing behind: what it would write is dropped.
    bool DropRequested() const {
        const std::atomic<bool>* flag = m_dropOn.load(std::memory_order_relaxed);
        return flag && flag->load(std::memory_order_relaxed);
    }

    // The page's side.
    void RequestStop() { m_stop.store(true, std::memory_order_relaxed); }
    // Drops the tasks posted and not yet run, and every one posted from now on to the work's
    // end; a call's task still runs, as the work waits for it.
    void DropPosted();
    // A flag that, once set (a signal handler may set it), stops every work of this worker and
    // has it drop what it would write. The flag outlives the worker; nullptr for none.
    void DropOn(const std::atomic<bool>* flag) { m_dropOn.store(flag, std::memory_order_relaxed); }
    // Started, and not yet drained to its end.
    bool Going() const { return m_going; }
    // Runs the tasks posted so far, in order. Once the work has ended and its last task has run,
    // joins the thread, rethrows what the work threw, and returns true (once).
    bool Drain();
    // Waits until the work makes a call or ends, at most for timeout; posted tasks wake
    // nobody, they wait for the next drain.
    void WaitForTasks(std::chrono::milliseconds timeout);
    // Drains until the end of the work, waiting between drains.
    void DrainToEnd();

private:
    // Queues a call's task and wakes the page's thread.
    void post(TTask task);

    struct TQueued {
        TTask task;
        bool call; // the work waits for it
    };

    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<const std::atomic<bool>*> m_dropOn = nullptr;
    bool m_going = false; // touched by the page's thread only

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<TQueued> m_tasks;
    bool m_dropping = false;      // posted tasks are dropped
    bool m_callWaiting = false;   // a call is queued, undrained
    bool m_ended = false;         // the work returned or threw
    std::exception_ptr m_failure; // what it threw
};

} // namespace sumbrook
