// The digests of a run's files, made on every core, several files at once on each (one per lane
// of the multi-buffer MD5), and handed back in the order the files were given: the one way the
// program digests a file, a run of one file as much as one of many. A file is opened shared with
// other readers and refused while a writer holds it, digested over its size at the open (or to
// its end where the size says nothing), and failed when a read fails or delivers less.
//
// On a disk that seeks, only what the page cache holds is read in parallel; the rest is read one
// file at a time, in list order, each to its end before the next, so the disk never seeks from
// file to file. A read the kernel would not serve at once although the page cache holds all it
// asks for does not wait for that turn, and a virtual machine's disk, which reports itself as
// one that seeks whatever holds it, keeps the turn only until its first answers show it seeks. A
// large file alone has its reads made on a thread of their own, each piece read while the one
// before is digested.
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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sumbrook {

struct TDigestOptions {
    // Threads that open, read and digest; 0 for one per processor the process may use.
    unsigned threads = 0;
    // Files side by side on each thread; Single digests one at a time on each.
    TMD5LaneKernel lanes = MD5LaneKernel();
    // Read buffers of all threads together stay within this.
    std::size_t bufferBudget = std::size_t{64} << 20;
    // Files given and not yet taken back at most (Capacity); 0 for the engine's own bound.
    std::size_t filesAhead = 0;
};

class TDigestEngine {
public:
    // The watch, when given, sees every read on whichever thread makes it, and is asked before
    // each read whether to stop.
    explicit TDigestEngine(TDigestWatch* watch = nullptr, const TDigestOptions& options = {});
    // Stops the threads; results not taken are dropped. A thread held in a read that does not
    // return (a file system that never answers) is waited for up to StopGrace and then left
    // behind: it owns a share of what it touches, never calls the watch again and ends, unseen,
    // whenever its read returns.
    ~TDigestEngine();
    TDigestEngine(const TDigestEngine&) = delete;
    TDigestEngine& operator=(const TDigestEngine&) = delete;

    // How long a stop waits for a file's read before it gives the file up, and how long the
    // engine's end waits for its threads: together well within the two seconds a stopped run
    // may take to end.
    static constexpr std::chrono::milliseconds StopGrace{300};

    // Files given and not yet taken back may number at most Capacity(); the caller takes the
    // oldest result back (Next) before giving one more. Full() says the same, and also once the
    // names given and not taken back hold more than a few MiB: the files may run that far ahead
    // of the oldest one, so a large file at the head holds up no thread.
    std::size_t Capacity() const { return m_capacity; }
    std::size_t Pending() const;
    bool Full() const;

    // Queues name, looked up in the folder open as the descriptor folder (AT_FDCWD for the
    // current one). Only while Pending() < Capacity(). With lookFirst, the thread asks
    // FileKindAt before it opens: a name it finds missing or not regular comes back Missing or
    // NotRegular, unopened.
    //
    // Files are handed to the threads a lane set's worth at a time, waking one thread for each,
    // and the rest once the caller waits for a result (Next, NextReady), so a run of small
    // files does not wake a thread per file; a file given to an engine with none in hand starts
    // at once.
    void Submit(int folder, std::string_view name, bool lookFirst = false);
    // The result of the oldest file given and not yet taken; waits for it. Only while
    // Pending() > 0. Once the watch asks to stop, a file not done within StopGrace comes back
    // Stopped, and so does every later one, at once. Results already done are taken without
    // a lock, and a caller that waits is woken once for all its thread finished together.
    TDigestResult Next();
    // Whether Next() would return at once, waiting up to timeout for it to.
    bool NextReady(std::chrono::microseconds timeout = {});
    // The size at its open of the oldest file given and not yet taken, once a thread has opened
    // it. Only while Pending() > 0.
    std::optional<std::uint64_t> OldestSize() const;

    // The threads this engine runs so far (they start as files come), the most it runs, and
    // the lane kernel they use.
    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }
    unsigned ThreadTarget() const { return m_threadTarget; }
    TMD5LaneKernel Lanes() const { return m_lanes; }
    // The most files the threads hold open at once: lanes in use on each, times the threads.
    std::size_t FilesAtOnce() const { return m_threadTarget * m_lanesInUse; }

private:
    struct TSlot;
    struct TCore;
    class TThreadWork;

    // Makes the files given so far visible to the threads and wakes as many as they need: one
    // per lane set's worth of files, or, when the caller is about to wait (urgent), enough for
    // every file.
    void offer(bool urgent);
    // Whether the oldest result not taken is known to be done, looking it up when not yet known.
    bool knownReady();

    TMD5LaneKernel m_lanes;
    unsigned m_threadTarget = 1;
    std::size_t m_lanesInUse = 1; // of each thread's lanes, those given files
    std::size_t m_capacity = 0;
    std::size_t m_offered = 0; // files the threads have been told of
    // What the threads share with the engine; each thread holds it too, so one left behind in
    // a read finds it whole when the read returns.
    std::shared_ptr<TCore> m_core;
    std::vector<std::thread> m_threads;
};

} // namespace sumbrook
