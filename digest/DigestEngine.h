// The digests of a run's files, made on every core, several files at once on each (one per lane
// of the multi-buffer MD5), and handed back in the order the files were given. A file is opened
// and read as RunHash opens and reads it: shared with other readers, refused while a writer
// holds it, digested over its size at the open (or to its end where the size says nothing),
// and failed when a read fails or delivers less.
//
// On a disk that seeks, only what the page cache holds is read in parallel; the rest is read one
// file at a time, in list order, each to its end before the next, so the disk never seeks from
// file to file. A large file alone has its reads made on a thread of their own, each piece read
// while the one before is digested.
//
// The files open at once stay within the descriptors the process has to spare when the engine
// is made, some kept free for what runs beside it; an open that finds none free all the same
// waits for one of the engine's own files to close, and fails the file only when none of them is
// open and none frees within a short while.
#pragma once

#include "FileDigest.h"
#include "MD5Lanes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sumbrook {

struct TDigestOptions {
    // Threads that open, read and digest; 0 for one per core.
    unsigned threads = 0;
    // Files side by side on each thread; Single digests one at a time on each.
    TMD5LaneKernel lanes = MD5LaneKernel();
    // Read buffers of all threads together stay within this.
    std::size_t bufferBudget = std::size_t{64} << 20;
};

class TDigestEngine {
public:
    // The watch, when given, sees every read on whichever thread makes it, and is asked before
    // each read whether to stop.
    explicit TDigestEngine(TDigestWatch* watch = nullptr, const TDigestOptions& options = {});
    // Stops the threads; results not taken are dropped.
    ~TDigestEngine();
    TDigestEngine(const TDigestEngine&) = delete;
    TDigestEngine& operator=(const TDigestEngine&) = delete;

    // Files given and not yet taken back may number at most Capacity(); the caller takes the
    // oldest result back (Next) before giving one more.
    std::size_t Capacity() const { return m_slots.size(); }
    std::size_t Pending() const { return m_submitted - m_taken; }

    // Queues name, looked up in the folder open as the descriptor folder (AT_FDCWD for the
    // current one). Only while Pending() < Capacity(). With lookFirst, the thread asks
    // FileKindAt before it opens, as DigestFileAt does.
    void Submit(int folder, std::string_view name, bool lookFirst = false);
    // The result of the oldest file given and not yet taken; waits for it. Only while
    // Pending() > 0.
    TDigestResult Next();
    // Whether Next() would return at once, waiting up to timeout for it to.
    bool NextReady(std::chrono::microseconds timeout = {});

    // The threads this engine runs so far (they start as files come), the most it runs, and
    // the lane kernel they use.
    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }
    unsigned ThreadTarget() const { return m_threadTarget; }
    TMD5LaneKernel Lanes() const { return m_lanes; }
    // The most files the threads hold open at once: lanes in use on each, times the threads.
    std::size_t FilesAtOnce() const { return m_threadTarget * m_lanesInUse; }

private:
    struct TSlot;
    class TThreadWork;
    friend class TThreadWork;

    // Hands a thread the oldest file not yet taken by a thread; waits for one, and returns
    // nullptr once the engine is closing.
    TSlot* claim(std::size_t& ticket, bool wait);
    void publish(std::size_t ticket, const TDigestResult& result);
    // Whether a file waits for a thread to take it.
    bool workWaiting();
    // The turn to read from a disk that seeks, taken by one file at a time in list order.
    void takeDisk(std::size_t ticket);
    void releaseDisk();
    // Counts the engine's open files; a close wakes the threads that wait for a descriptor.
    void fileOpened();
    void fileClosed();
    // After an open found no descriptor free: waits a moment for one of the engine's files to
    // close. True to try the open again; false once none of them has been open for a while.
    bool awaitDescriptor();
    void threadMain();

    TDigestWatch* m_watch;
    TMD5LaneKernel m_lanes;
    unsigned m_threadTarget = 1;
    std::size_t m_lanesInUse = 1; // of each thread's lanes, those given files
    std::size_t m_bufferSize = 0;
    std::atomic<bool> m_aborting = false;
    std::atomic<std::size_t> m_head = 0; // the oldest ticket not yet taken back

    std::vector<std::unique_ptr<TSlot>> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_workArrived; // threads wait here for files
    std::condition_variable m_resultReady; // the caller waits here for the oldest result
    std::size_t m_submitted = 0;           // tickets given out (caller's thread only)
    std::size_t m_taken = 0;               // results taken back (caller's thread only)
    std::size_t m_queued = 0;              // files visible to the threads (under the mutex)
    std::size_t m_claimed = 0;             // files a thread has taken (under the mutex)
    std::size_t m_idle = 0;                // threads waiting for a file (under the mutex)
    bool m_waitingForResult = false;
    std::mutex m_diskMutex;
    std::condition_variable m_diskFree;
    std::set<std::size_t> m_diskWaiting; // tickets of files waiting for the disk's turn
    bool m_diskTaken = false;
    std::atomic<std::size_t> m_filesOpen = 0;
    std::atomic<unsigned> m_descriptorWaiters = 0;
    std::mutex m_descriptorMutex;
    std::condition_variable m_descriptorFreed;
    std::size_t m_filesClosed = 0; // under m_descriptorMutex, counted while a thread waits
    // When waits for a descriptor give up: set once a wait found no file of ours open, under
    // m_descriptorMutex; m_shortage tells an open that succeeds that there is one to clear.
    std::optional<std::chrono::steady_clock::time_point> m_giveUpAt;
    std::atomic<bool> m_shortage = false;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

} // namespace sumbrook
