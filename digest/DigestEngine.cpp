#include "DigestEngine.h"

#include "platform/DescriptorLimit.h"
#include "platform/Disks.h"
#include "platform/FileHandle.h"
#include "platform/FileStream.h"
#include "platform/InOutError.h"
#include "platform/Processors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <span>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace sumbrook {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MinBuffer = std::size_t{64} << 10;
constexpr std::size_t MaxBuffer = std::size_t{1} << 20;
// The pieces the lanes read of files read side by side: small enough that every lane's buffer
// of every thread stays in the processors' second-level caches. A file read alone, ahead of
// its digest, is read in pieces as large as the budget allows.
constexpr std::size_t LanePiece = std::size_t{64} << 10;

// Files given and not yet taken back: enough that the threads work far ahead of a large file
// at the head, bounded by the memory the names hold.
constexpr std::size_t SlotsMost = std::size_t{16} << 10;
constexpr std::size_t NameBytesMost = std::size_t{4} << 20;
// A slot keeps its name's capacity from file to file, up to this much.
constexpr std::size_t NameKeptMost = 512;
// The results the caller looks up at once, under one lock, once it finds the oldest done.
constexpr std::size_t ReadyLookMost = 256;

// Descriptors left free beside the digests' files: for the list being read or written, the
// settings, a look through a folder tree beside the run, and the window's own.
constexpr std::size_t DescriptorsKept = 16;
// How long an open that finds no descriptor free tries again while none of the engine's files
// is open (so none of them can free one), and how often it tries meanwhile.
constexpr auto DescriptorWaitMost = std::chrono::seconds(1);
constexpr auto DescriptorRetry = std::chrono::milliseconds(10);

unsigned threadsFor(const TDigestOptions& options) {
    if (options.threads > 0)
        return options.threads;
    return UsableProcessors();
}

// Each lane reads a file in pieces of this size: as large as the budget allows across every
// lane of every thread, within bounds that keep a piece's read worth its system call.
std::size_t bufferSizeFor(const TDigestOptions& options, std::size_t lanes) {
    const std::size_t share = options.bufferBudget / std::max<std::size_t>(1, lanes);
    return std::clamp(share / 4096 * 4096, MinBuffer, MaxBuffer);
}

struct TFilesAtOnce {
    unsigned threads;
    std::size_t lanes; // on each thread
};

// The threads and the lanes used on each: as many as asked, unless the files they would hold
// open at once, each thread's with one more for a device's entry it reads now and then, need
// more descriptors than are to spare. Then first the threads and then the lanes are fewer, down
// to one file at a time.
TFilesAtOnce filesAtOnce(unsigned threads, std::size_t lanes, std::size_t spare) {
    const std::size_t budget = spare > DescriptorsKept ? spare - DescriptorsKept : 0;
    if (std::size_t{threads} * (lanes + 1) <= budget)
        return {threads, lanes};
    const auto fewer =
        static_cast<unsigned>(std::clamp<std::size_t>(budget / (lanes + 1), 1, threads));
    return {fewer, std::clamp<std::size_t>(budget / fewer, 2, lanes + 1) - 1};
}

// What a thread learns of the devices its files lie on, asked once for each device it meets in
// turn rather than once per file.
class TDeviceKinds {
public:
    // Whether the file's size says nothing of what it holds, so it is read to its end.
    bool ReadsToEnd(int fd, const struct stat& status) {
        learn(fd, status.st_dev);
        return status.st_size == 0 || m_pseudo;
    }
    // Whether the device is a disk that seeks (a device with no entry under /sys, such as a
    // network or virtual file system, counts as one that does not), and whether it is a
    // virtual machine's disk, whose word on that proves nothing.
    TDiskKind Kind(int fd, const struct stat& status) {
        learn(fd, status.st_dev);
        return m_kind;
    }

private:
    void learn(int fd, dev_t device) {
        if (m_known && device == m_device)
            return;
        m_device = device;
        m_pseudo = IsPseudoFileSystem(fd);
        m_kind = m_pseudo ? TDiskKind::Seekless : DiskKindOf(device);
        m_known = true;
    }

    dev_t m_device = 0;
    bool m_pseudo = false;
    TDiskKind m_kind = TDiskKind::Seekless;
    bool m_known = false;
};

// One read, retried when interrupted. With nowait, a read the page cache cannot serve at once
// fails with EAGAIN instead of waiting for the disk.
ssize_t readPiece(int fd, unsigned char* buffer, std::size_t size, bool nowait) {
    ssize_t got;
    do {
        if (nowait) {
            iovec piece{buffer, size};
            got = ::preadv2(fd, &piece, 1, -1, RWF_NOWAIT);
        } else {
            got = ::read(fd, buffer, size);
        }
    } while (got < 0 && errno == EINTR);
    return got;
}

bool needsTheDisk(ssize_t got) {
    return got < 0 && (errno == EAGAIN || errno == EOPNOTSUPP);
}

// A read made on a thread of its own while the one that asked for it digests the piece before.
// A lone large file (nothing else left to digest) is read this way, so reading and digesting
// overlap on two cores.
class TReadAhead {
public:
    ~TReadAhead() {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Begin(int fd, unsigned char* buffer, std::size_t size, bool nowait) {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { serve(); });
        {
            const std::lock_guard lock(m_mutex);
            m_fd = fd;
            m_buffer = buffer;
            m_size = size;
            m_nowait = nowait;
            m_state = TState::Asked;
        }
        m_changed.notify_all();
    }

    // What the read begun last delivered; errno as it left it.
    ssize_t End() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_state == TState::Answered; });
        m_state = TState::Idle;
        errno = m_error;
        return m_got;
    }

private:
    enum class TState { Idle, Asked, Answered };

    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_state == TState::Asked || m_quit; });
            if (m_quit)
                return;
            lock.unlock();
            const ssize_t got = readPiece(m_fd, m_buffer, m_size, m_nowait);
            const int error = errno;
            lock.lock();
            m_got = got;
            m_error = error;
            m_state = TState::Answered;
            m_changed.notify_all();
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    TState m_state = TState::Idle;
    bool m_quit = false;
    int m_fd = -1;
    unsigned char* m_buffer = nullptr;
    std::size_t m_size = 0;
    bool m_nowait = false;
    ssize_t m_got = 0;
    int m_error = 0;
};

} // namespace

struct TDigestEngine::TSlot {
    int folder = AT_FDCWD;
    std::string name; // keeps its capacity from file to file
    bool lookFirst = false;
    bool done = false;
    std::size_t ticket = 0; // whose result it holds: a file given up may come back late
    TDigestResult result;
    // The file's size at its open, plus one, once its thread has opened it; 0 before.
    std::atomic<std::uint64_t> openedSize = 0;
};

namespace {

// One thread's way to the watch, closed when the engine ends: a thread that comes back from a
// read after that finds it closed and calls nothing, so a watch may go with its engine.
struct TWatchGate {
    std::mutex mutex;
    TDigestWatch* watch = nullptr;
};

// How often a caller waiting for a result asks the watch whether to stop.
constexpr std::chrono::milliseconds StopPoll{20};

} // namespace

// What the engine and its threads share. Every thread holds it as long as it runs, so a thread
// left behind in a read finds it whole whenever the read returns.
struct TDigestEngine::TCore {
    TCore(TDigestWatch* watch, TMD5LaneKernel lanes, std::size_t lanesInUse, std::size_t bufferSize,
          std::size_t capacity)
        : m_watch(watch)
        , m_lanes(lanes)
        , m_lanesInUse(lanesInUse)
        , m_bufferSize(bufferSize)
        , m_pieceSize(std::min(bufferSize, LanePiece)) {
        m_slots = std::make_unique<TSlot[]>(capacity);
        m_slotCount = capacity;
    }

    // Hands a thread up to most of the oldest files not yet taken by a thread, their tickets
    // appended to tickets; with wait, waits to be woken for them when there are none. False when
    // it gives none (with wait, only once the engine is closing). first is the thread's first ask.
    bool claim(std::vector<std::size_t>& tickets, std::size_t most, bool wait, bool first);
    void publish(std::size_t ticket, const TDigestResult& result);
    struct TPublished {
        std::size_t ticket;
        TDigestResult result;
    };
    // Several results under one lock, waking the caller at most once.
    void publish(std::span<const TPublished> results);
    TSlot& slotOf(std::size_t ticket) { return m_slots[ticket % m_slotCount]; }
    // Whether a file waits for a thread to take it.
    bool workWaiting();
    // The turn to read from a disk that seeks, taken by one file at a time in list order.
    void takeDisk(std::size_t ticket);
    void releaseDisk();
    // Times a file's first read in the disk's turn on a virtual disk; once enough are timed, a
    // disk that answered like one that does not seek has its files read in parallel from then on.
    void judgeTurnRead(std::chrono::nanoseconds took);
    // Waits for the result of ticket in slot; false when the watch asked to stop and the file
    // was not done within StopGrace, which gives up every file still going.
    bool waitForResult(std::unique_lock<std::mutex>& lock, const TSlot& slot, std::size_t ticket);
    // The watch as a new thread calls it: none once the engine is closing.
    std::shared_ptr<TWatchGate> openGate();
    // Counts the engine's open files; a close wakes the threads that wait for a descriptor.
    void fileOpened();
    void fileClosed();
    // After an open found no descriptor free: waits a moment for one of the engine's files to
    // close. True to try the open again; false once none of them has been open for a while.
    bool awaitDescriptor();

    TDigestWatch* m_watch; // called here on the caller's thread; threads go through their gates
    TMD5LaneKernel m_lanes;
    std::size_t m_lanesInUse; // of each thread's lanes, those given files
    std::size_t m_bufferSize; // the pieces of a file read ahead
    std::size_t m_pieceSize;  // those of files read side by side
    std::atomic<bool> m_aborting = false;
    std::atomic<std::size_t> m_head = 0; // the oldest ticket not yet taken back

    std::unique_ptr<TSlot[]> m_slots;
    std::size_t m_slotCount = 0;
    std::mutex m_mutex;
    std::condition_variable m_workArrived; // threads wait here for files
    std::condition_variable m_resultReady; // the caller waits here for the oldest result
    std::condition_variable m_threadEnded; // the engine's end waits here for its threads
    std::size_t m_submitted = 0;           // tickets given out (caller's thread only)
    std::size_t m_taken = 0;               // results taken back (caller's thread; read by the
                                           // threads only while it waits, under the mutex)
    std::size_t m_readyEnd = 0;   // results from m_taken to here are done (caller's thread only)
    std::size_t m_nameBytes = 0;  // of the names given and not taken (caller's thread only)
    std::size_t m_queued = 0;     // files visible to the threads (under the mutex)
    std::size_t m_claimed = 0;    // files a thread has taken (under the mutex)
    std::size_t m_idle = 0;       // threads waiting for a file (under the mutex)
    std::size_t m_wakeTokens = 0; // idle threads woken and not yet up (under the mutex)
    std::size_t m_starting = 0;   // threads started that have not asked for files yet (ditto)
    bool m_waitingForResult = false;
    bool m_gaveUp = false;                            // a stop gave a file up (under the mutex)
    std::vector<std::shared_ptr<TWatchGate>> m_gates; // (under the mutex)
    std::vector<bool> m_ended;                        // by thread, in start order (under the mutex)
    std::mutex m_diskMutex;
    std::condition_variable m_diskFree;
    std::set<std::size_t> m_diskWaiting; // tickets of files waiting for the disk's turn
    bool m_diskTaken = false;
    std::vector<std::chrono::nanoseconds> m_turnReads; // timed so far (under m_diskMutex)
    std::atomic<bool> m_virtualSeekless = false;       // judged so, for every virtual disk
    std::atomic<std::size_t> m_filesOpen = 0;
    std::atomic<unsigned> m_descriptorWaiters = 0;
    std::mutex m_descriptorMutex;
    std::condition_variable m_descriptorFreed;
    std::size_t m_filesClosed = 0; // under m_descriptorMutex, counted while a thread waits
    // When waits for a descriptor give up: set once a wait found no file of ours open, under
    // m_descriptorMutex; m_shortage tells an open that succeeds that there is one to clear.
    std::optional<Clock::time_point> m_giveUpAt;
    std::atomic<bool> m_shortage = false;
    bool m_closing = false;
};

// The files one thread has in its lanes.
class TDigestEngine::TThreadWork {
public:
    explicit TThreadWork(TCore& engine)
        : m_engine(engine)
        , m_gate(engine.openGate())
        , m_set(engine.m_lanes)
        , m_lanes(static_cast<std::size_t>(m_set.Lanes())) {}

    ~TThreadWork() {
        for (TLane& lane : m_lanes)
            if (lane.slot)
                close(lane);
    }

    void Run() {
        for (;;) {
            if (!fillLanes())
                return;
            for (std::size_t index = 0; index < m_lanes.size(); ++index)
                if (m_lanes[index].slot && m_set.NeedsInput(static_cast<int>(index)))
                    read(index);
            m_set.Advance();
            for (std::size_t index = 0; index < m_lanes.size(); ++index)
                if (m_lanes[index].slot && m_set.Done(static_cast<int>(index)))
                    finish(index);
            if (!m_finished.empty()) {
                m_engine.publish(m_finished);
                m_finished.clear();
            }
        }
    }

private:
    struct TLane {
        TSlot* slot = nullptr; // the file in this lane, or none
        std::size_t ticket = 0;
        TFileHandle file;
        std::uint64_t size = 0;
        std::uint64_t done = 0;
        bool toEnd = false;
        TDiskKind disk = TDiskKind::Seekless;
        bool holdsDisk = false;
        bool readsAhead = false;   // every read of the file is made by the read-ahead
        bool readingAhead = false; // the read-ahead fills spare
        bool dropped = false;      // its result is given; the lane only runs out its padding
        // Made as the lane's first file needs it, and grown (to the engine's piece size at
        // most) only when a larger one comes: a run of small files never takes the whole budget.
        std::unique_ptr<unsigned char[]> buffer;
        std::size_t capacity = 0;
        std::unique_ptr<unsigned char[]> spare; // made the first time the lane reads ahead
    };

    bool stopRequested() const {
        if (m_engine.m_aborting.load(std::memory_order_relaxed))
            return true;
        const std::lock_guard lock(m_gate->mutex);
        return m_gate->watch && m_gate->watch->StopRequested();
    }

    // Gives every idle lane in use a file; waits for one when no lane has any. False once the
    // engine closes with nothing left in this thread's lanes. Files are claimed for all idle
    // lanes at once. A file that finds no descriptor free waits for the next round while other
    // lanes of this thread hold theirs, and for one of the engine's files to close when none
    // does.
    bool fillLanes() {
        std::size_t busy = static_cast<std::size_t>(
            std::ranges::count_if(m_lanes, [](const TLane& lane) { return lane.slot; }));
        for (;;) {
            const std::size_t idle = m_engine.m_lanesInUse - busy;
            if (idle == 0)
                return true;
            if (m_claimed.empty() &&
                !m_engine.claim(m_claimed, idle, busy == 0, std::exchange(m_first, false)))
                return busy > 0;
            for (std::size_t index = 0; index < m_engine.m_lanesInUse && !m_claimed.empty();
                 ++index) {
                TLane& lane = m_lanes[index];
                while (!lane.slot && !m_claimed.empty()) {
                    const std::size_t ticket = m_claimed[m_nextClaimed];
                    const bool alone = busy == 0 && m_claimed.size() - m_nextClaimed == 1 &&
                                       !m_engine.workWaiting();
                    switch (open(lane, m_engine.slotOf(ticket), ticket, alone)) {
                    case TOpened::Open:
                        m_set.Start(static_cast<int>(index));
                        ++busy;
                        break;
                    case TOpened::Given:
                        break;
                    case TOpened::NoDescriptor:
                        if (busy > 0)
                            return true;
                        if (m_engine.awaitDescriptor())
                            continue;
                        m_engine.publish(ticket, {TDigestOutcome::Failed, {}, 0});
                        break;
                    }
                    if (++m_nextClaimed == m_claimed.size()) {
                        m_claimed.clear();
                        m_nextClaimed = 0;
                    }
                }
            }
        }
    }

    enum class TOpened { Open, Given, NoDescriptor };

    // Opens the slot's file into the lane; Given (with the result given) when it cannot be,
    // NoDescriptor (with nothing given) when no descriptor is free for it. A large file that is
    // alone (no other in this thread, none waiting) is read ahead.
    TOpened open(TLane& lane, TSlot& slot, std::size_t ticket, bool alone) {
        if (stopRequested()) {
            m_engine.publish(ticket, {TDigestOutcome::Stopped, {}, 0});
            return TOpened::Given;
        }
        if (slot.lookFirst) {
            const TFileKind kind = FileKindAt(slot.folder, slot.name).kind;
            if (kind != TFileKind::Regular) {
                m_engine.publish(ticket, {kind == TFileKind::Missing ? TDigestOutcome::Missing
                                                                     : TDigestOutcome::NotRegular,
                                          {},
                                          0});
                return TOpened::Given;
            }
        }
        struct stat status {};
        try {
            lane.file =
                OpenLockedAt(slot.folder, slot.name, O_RDONLY, 0, TLock::Shared, true, &status);
        } catch (const EInOutError& error) {
            if (error.ErrorCode() == ioerror::TooManyOpenFiles)
                return TOpened::NoDescriptor;
            m_engine.publish(ticket, {TDigestOutcome::Failed, {}, 0});
            return TOpened::Given;
        } catch (...) {
            m_engine.publish(ticket, {TDigestOutcome::Failed, {}, 0});
            return TOpened::Given;
        }
        m_engine.fileOpened();
        slot.openedSize.store(static_cast<std::uint64_t>(status.st_size) + 1,
                              std::memory_order_release);
        lane.slot = &slot;
        lane.ticket = ticket;
        lane.size = static_cast<std::uint64_t>(status.st_size);
        lane.done = 0;
        lane.dropped = false;
        lane.toEnd = m_devices.ReadsToEnd(lane.file.Fd(), status);
        lane.disk = m_devices.Kind(lane.file.Fd(), status);
        lane.readsAhead = alone && !lane.toEnd && lane.size >= 2 * m_engine.m_bufferSize;
        reserve(lane);
        if (lane.readsAhead && !lane.spare)
            lane.spare = std::make_unique_for_overwrite<unsigned char[]>(m_engine.m_bufferSize);
        if (lane.size > m_engine.m_bufferSize)
            ::posix_fadvise(lane.file.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
        return TOpened::Open;
    }

    // Lets the file go: waits for a read still going into the lane, gives up the disk.
    void close(TLane& lane) {
        if (lane.readingAhead) {
            m_ahead.End();
            lane.readingAhead = false;
        }
        if (lane.holdsDisk) {
            m_engine.releaseDisk();
            lane.holdsDisk = false;
            m_holdsDisk = false;
        }
        if (lane.file.IsOpen()) {
            lane.file = TFileHandle();
            m_engine.fileClosed();
        }
    }

    // Ends the lane's file with outcome now; the lane runs out its padding and is freed then.
    void drop(std::size_t index, TDigestOutcome outcome) {
        TLane& lane = m_lanes[index];
        close(lane);
        m_engine.publish(lane.ticket, {outcome, {}, lane.size});
        lane.dropped = true;
        m_set.Supply(static_cast<int>(index), nullptr, 0, true);
    }

    std::size_t pieceSize(const TLane& lane) const {
        if (lane.toEnd)
            return lane.capacity;
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(lane.capacity, lane.size - lane.done));
    }

    // A buffer for the lane's file: its size in pages, or the piece size for a large one (the
    // larger one of a file read ahead, whose buffer trades places with its spare); a file read
    // to its end has no size to go by and is read in the smallest pieces.
    void reserve(TLane& lane) {
        const std::size_t most = lane.readsAhead ? m_engine.m_bufferSize : m_engine.m_pieceSize;
        const std::size_t wanted =
            lane.toEnd ? MinBuffer
                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                             most, (std::max<std::uint64_t>(lane.size, 1) + 4095) / 4096 * 4096));
        if (lane.capacity >= wanted)
            return;
        // Doubling keeps the number of times a lane grows small, whatever order sizes come in.
        lane.capacity = std::min(most, std::max(wanted, 2 * lane.capacity));
        lane.buffer = std::make_unique_for_overwrite<unsigned char[]>(lane.capacity);
    }

    // Whether the lane's reads take the disk's turn: on a disk that seeks, unless it is a
    // virtual one that has answered like one that does not.
    bool takesTurns(const TLane& lane) const {
        switch (lane.disk) {
        case TDiskKind::Seekless:
            return false;
        case TDiskKind::Seeks:
            return true;
        case TDiskKind::VirtualSeeks:
            return !m_engine.m_virtualSeekless.load(std::memory_order_relaxed);
        }
        return true;
    }

    // Whether a read that could not be served at once needs the disk: not when the page cache
    // holds every page it asks for (the read was refused for another reason, such as a lock
    // the kernel would have waited for), nor where the kernel cannot tell and the file system
    // does not read without waiting at all.
    bool needsTheDevice(const TLane& lane, std::size_t want) const {
        return !CachedWhole(lane.file.Fd(), lane.done, want).value_or(false);
    }

    // The lane's next piece into its buffer. On a disk that seeks, what the page cache holds is
    // read at once and the rest only in the disk's turn, which one file at a time holds until
    // its end; a lane of a thread that holds the turn for another lane waits a round (false).
    // A file read ahead has all its reads made on the read-ahead's thread, each piece while the
    // one before is digested.
    bool readNow(TLane& lane, ssize_t& got) {
        const std::size_t want = pieceSize(lane);
        const bool nowait = takesTurns(lane) && !lane.holdsDisk;
        if (lane.readsAhead) {
            if (!lane.readingAhead)
                m_ahead.Begin(lane.file.Fd(), lane.spare.get(), want, nowait);
            lane.readingAhead = false;
            got = m_ahead.End();
            if (needsTheDisk(got)) {
                if (needsTheDevice(lane, want)) {
                    if (m_holdsDisk && !lane.holdsDisk)
                        return false;
                    takeDisk(lane);
                }
                m_ahead.Begin(lane.file.Fd(), lane.spare.get(), want, false);
                got = m_ahead.End();
            }
            std::swap(lane.buffer, lane.spare);
            return true;
        }
        got = readPiece(lane.file.Fd(), lane.buffer.get(), want, nowait);
        if (!needsTheDisk(got))
            return true;
        if (!needsTheDevice(lane, want)) {
            got = readPiece(lane.file.Fd(), lane.buffer.get(), want, false);
            return true;
        }
        if (m_holdsDisk && !lane.holdsDisk)
            return false;
        takeDisk(lane);
        const Clock::time_point start = Clock::now();
        got = readPiece(lane.file.Fd(), lane.buffer.get(), want, false);
        // A file's first read in the turn is where a disk that seeks would seek.
        if (lane.disk == TDiskKind::VirtualSeeks && lane.done == 0 && got > 0)
            m_engine.judgeTurnRead(Clock::now() - start);
        return true;
    }

    void takeDisk(TLane& lane) {
        if (lane.holdsDisk)
            return;
        m_engine.takeDisk(lane.ticket);
        lane.holdsDisk = true;
        m_holdsDisk = true;
    }

    void read(std::size_t index) {
        TLane& lane = m_lanes[index];
        if (stopRequested()) {
            drop(index, TDigestOutcome::Stopped);
            return;
        }
        ssize_t got = 0;
        if (!readNow(lane, got))
            return;
        // A file that ends before its size at the open has changed under us.
        if (got < 0 || (got == 0 && !lane.toEnd)) {
            drop(index, TDigestOutcome::Failed);
            return;
        }
        const auto count = static_cast<std::uint64_t>(got);
        lane.done += count;
        const bool last = lane.toEnd ? got == 0 : lane.done == lane.size;
        if (last)
            close(lane);
        else if (lane.readsAhead)
            readAhead(lane);
        {
            const std::lock_guard lock(m_gate->mutex);
            if (TDigestWatch* watch = m_gate->watch) {
                watch->BytesRead(count);
                if (lane.ticket == m_engine.m_head.load(std::memory_order_relaxed))
                    watch->FileProgress(lane.done, lane.toEnd ? 0 : lane.size);
            }
        }
        m_set.Supply(static_cast<int>(index), lane.buffer.get(), static_cast<std::size_t>(got),
                     last);
    }

    // Starts reading the lane's next piece into its spare buffer while this one is digested.
    void readAhead(TLane& lane) {
        m_ahead.Begin(lane.file.Fd(), lane.spare.get(), pieceSize(lane),
                      takesTurns(lane) && !lane.holdsDisk);
        lane.readingAhead = true;
    }

    // The lane's digest joins the results given together at the end of the round.
    void finish(std::size_t index) {
        TLane& lane = m_lanes[index];
        TDigestResult result{TDigestOutcome::Digested, {}, lane.size};
        m_set.TakeDigest(static_cast<int>(index), result.digest);
        if (!lane.dropped)
            m_finished.push_back({lane.ticket, result});
        lane.slot = nullptr;
    }

    TCore& m_engine;
    const std::shared_ptr<TWatchGate> m_gate;
    TMD5LaneSet m_set;
    std::vector<TLane> m_lanes;
    TDeviceKinds m_devices;
    TReadAhead m_ahead;
    bool m_holdsDisk = false; // a lane of this thread holds the disk's turn
    // Files claimed and not yet in a lane, from m_nextClaimed on: one that found no descriptor
    // free is tried again on the next round.
    std::vector<std::size_t> m_claimed;
    std::size_t m_nextClaimed = 0;
    std::vector<TCore::TPublished> m_finished; // digests done this round
    bool m_first = true;                       // it has not asked for files yet
};

TDigestEngine::TDigestEngine(TDigestWatch* watch, const TDigestOptions& options)
    : m_lanes(options.lanes) {
    const TFilesAtOnce files = filesAtOnce(
        threadsFor(options), static_cast<std::size_t>(MD5LaneCount(m_lanes)), DescriptorsToSpare());
    m_threadTarget = files.threads;
    m_lanesInUse = files.lanes;
    // Far enough ahead that a large file at the head leaves no thread without files.
    m_capacity = options.filesAhead > 0 ? options.filesAhead : SlotsMost;
    m_core = std::make_shared<TCore>(
        watch, m_lanes, m_lanesInUse,
        bufferSizeFor(options, std::size_t{m_threadTarget} * m_lanesInUse), m_capacity);
}

TDigestEngine::~TDigestEngine() {
    TCore& core = *m_core;
    std::vector<std::shared_ptr<TWatchGate>> gates;
    {
        const std::lock_guard lock(core.m_mutex);
        core.m_closing = true;
        core.m_aborting.store(true, std::memory_order_relaxed);
        gates = core.m_gates;
    }
    core.m_workArrived.notify_all();
    {
        // A thread waiting for the disk's turn sees the abort under the turn's own lock.
        const std::lock_guard lock(core.m_diskMutex);
    }
    core.m_diskFree.notify_all();
    // From here no thread calls the watch: one in a call now ends it first.
    for (const std::shared_ptr<TWatchGate>& gate : gates) {
        const std::lock_guard lock(gate->mutex);
        gate->watch = nullptr;
    }
    std::unique_lock lock(core.m_mutex);
    core.m_threadEnded.wait_for(
        lock, StopGrace, [&core] { return std::ranges::all_of(core.m_ended, std::identity{}); });
    const std::vector<bool> ended = core.m_ended;
    lock.unlock();
    // A thread still reading is left to end by itself; it holds the core.
    for (std::size_t index = 0; index < m_threads.size(); ++index) {
        if (ended[index])
            m_threads[index].join();
        else
            m_threads[index].detach();
    }
}

std::size_t TDigestEngine::Pending() const {
    return m_core->m_submitted - m_core->m_taken;
}

std::optional<std::uint64_t> TDigestEngine::OldestSize() const {
    const std::uint64_t opened =
        m_core->slotOf(m_core->m_taken).openedSize.load(std::memory_order_acquire);
    if (opened == 0)
        return std::nullopt;
    return opened - 1;
}

bool TDigestEngine::Full() const {
    return Pending() >= m_capacity || m_core->m_nameBytes >= NameBytesMost;
}

void TDigestEngine::Submit(int folder, std::string_view name, bool lookFirst) {
    TCore& core = *m_core;
    TSlot& slot = core.slotOf(core.m_submitted);
    slot.folder = folder;
    if (slot.name.capacity() > NameKeptMost && name.size() <= NameKeptMost)
        slot.name = std::string(name);
    else
        slot.name.assign(name);
    slot.lookFirst = lookFirst;
    slot.openedSize.store(0, std::memory_order_relaxed);
    core.m_nameBytes += name.size();
    ++core.m_submitted;
    // The first file of an idle engine starts at once; later ones go a lane set at a time.
    if (m_offered == core.m_taken)
        offer(true);
    else if (core.m_submitted - m_offered >= m_lanesInUse)
        offer(false);
}

void TDigestEngine::offer(bool urgent) {
    TCore& core = *m_core;
    std::size_t wakes = 0;
    std::size_t starts = 0;
    {
        const std::lock_guard lock(core.m_mutex);
        core.m_queued = core.m_submitted;
        const std::size_t unclaimed = core.m_queued - core.m_claimed;
        // Threads woken or started and not yet up take their lane set first.
        const std::size_t sets = (urgent ? unclaimed + m_lanesInUse - 1 : unclaimed) / m_lanesInUse;
        const std::size_t coming = core.m_wakeTokens + core.m_starting;
        const std::size_t wanted = sets > coming ? sets - coming : 0;
        wakes = std::min(wanted, core.m_idle - core.m_wakeTokens);
        core.m_wakeTokens += wakes;
        // Threads start as there is work for them, so a run of one file starts one.
        starts = std::min<std::size_t>(wanted - wakes, m_threadTarget - m_threads.size());
        for (std::size_t i = 0; i < starts; ++i)
            core.m_ended.push_back(false);
        core.m_starting += starts;
    }
    m_offered = core.m_submitted;
    for (std::size_t i = 0; i < wakes; ++i)
        core.m_workArrived.notify_one();
    for (std::size_t i = 0; i < starts; ++i)
        m_threads.emplace_back([core = m_core, index = m_threads.size()] {
            // Named for the tools that list a process's threads.
            ::pthread_setname_np(::pthread_self(), "digest");
            TThreadWork(*core).Run();
            const std::lock_guard lock(core->m_mutex);
            core->m_ended[index] = true;
            core->m_threadEnded.notify_all();
        });
}

bool TDigestEngine::knownReady() {
    TCore& core = *m_core;
    if (core.m_readyEnd > core.m_taken)
        return true;
    const std::lock_guard lock(core.m_mutex);
    if (core.m_gaveUp)
        return false;
    std::size_t ticket = core.m_taken;
    const std::size_t most = std::min(core.m_submitted, ticket + ReadyLookMost);
    for (; ticket < most; ++ticket) {
        const TSlot& slot = core.slotOf(ticket);
        if (!slot.done || slot.ticket != ticket)
            break;
    }
    core.m_readyEnd = ticket;
    return core.m_readyEnd > core.m_taken;
}

TDigestResult TDigestEngine::Next() {
    TCore& core = *m_core;
    const std::size_t ticket = core.m_taken;
    TSlot& slot = core.slotOf(ticket);
    TDigestResult result;
    if (knownReady()) {
        // A result known done is the caller's to read: its thread is done with the slot, and no
        // other comes to it before the caller gives it a new file.
        result = slot.result;
        slot.done = false;
    } else {
        // Every file given reaches a thread before the caller waits.
        offer(true);
        std::unique_lock lock(core.m_mutex);
        const bool done = core.waitForResult(lock, slot, ticket);
        result = done ? slot.result : TDigestResult{TDigestOutcome::Stopped, {}, 0};
        slot.done = false;
    }
    core.m_nameBytes -= slot.name.size();
    ++core.m_taken;
    core.m_readyEnd = std::max(core.m_readyEnd, core.m_taken);
    core.m_head.store(core.m_taken, std::memory_order_relaxed);
    return result;
}

bool TDigestEngine::NextReady(std::chrono::microseconds timeout) {
    if (Pending() == 0)
        return false;
    if (knownReady())
        return true;
    TCore& core = *m_core;
    if (timeout.count() > 0)
        offer(true);
    const std::size_t ticket = core.m_taken;
    const TSlot& slot = core.slotOf(ticket);
    std::unique_lock lock(core.m_mutex);
    if (core.m_gaveUp)
        return true;
    core.m_waitingForResult = true;
    const bool ready = core.m_resultReady.wait_for(
        lock, timeout, [&slot, ticket] { return slot.done && slot.ticket == ticket; });
    core.m_waitingForResult = false;
    return ready;
}

bool TDigestEngine::TCore::waitForResult(std::unique_lock<std::mutex>& lock, const TSlot& slot,
                                         std::size_t ticket) {
    const auto ready = [&slot, ticket] { return slot.done && slot.ticket == ticket; };
    if (m_gaveUp)
        return ready();
    m_waitingForResult = true;
    if (!m_watch) {
        m_resultReady.wait(lock, ready);
    } else {
        // A read may never return (a file system that does not answer): once the watch asks to
        // stop, the file gets StopGrace to come back, then it and every file still going are
        // given up.
        while (!m_resultReady.wait_for(lock, StopPoll, ready)) {
            if (!m_watch->StopRequested())
                continue;
            if (!m_resultReady.wait_for(lock, StopGrace, ready)) {
                m_gaveUp = true;
                m_aborting.store(true, std::memory_order_relaxed);
            }
            break;
        }
    }
    m_waitingForResult = false;
    return ready();
}

std::shared_ptr<TWatchGate> TDigestEngine::TCore::openGate() {
    auto gate = std::make_shared<TWatchGate>();
    const std::lock_guard lock(m_mutex);
    if (!m_closing)
        gate->watch = m_watch;
    m_gates.push_back(gate);
    return gate;
}

bool TDigestEngine::TCore::claim(std::vector<std::size_t>& tickets, std::size_t most, bool wait,
                                 bool first) {
    std::unique_lock lock(m_mutex);
    if (first)
        --m_starting;
    if (wait && m_claimed == m_queued && !m_closing) {
        ++m_idle;
        m_workArrived.wait(lock, [this] { return m_wakeTokens > 0 || m_closing; });
        if (m_wakeTokens > 0)
            --m_wakeTokens;
        --m_idle;
    }
    // Once closing, a slot's folder may be closed already: nothing more is opened.
    if (m_claimed == m_queued || m_closing)
        return false;
    const std::size_t count = std::min(most, m_queued - m_claimed);
    for (std::size_t i = 0; i < count; ++i)
        tickets.push_back(m_claimed++);
    return true;
}

void TDigestEngine::TCore::publish(std::size_t ticket, const TDigestResult& result) {
    const TPublished one{ticket, result};
    publish(std::span(&one, 1));
}

void TDigestEngine::TCore::publish(std::span<const TPublished> results) {
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        for (const TPublished& published : results) {
            TSlot& slot = slotOf(published.ticket);
            slot.result = published.result;
            slot.ticket = published.ticket;
            slot.done = true;
            // The caller moves m_taken only while it does not wait.
            wake = wake || (m_waitingForResult && published.ticket == m_taken);
        }
    }
    if (wake)
        m_resultReady.notify_one();
}

bool TDigestEngine::TCore::workWaiting() {
    const std::lock_guard lock(m_mutex);
    return m_claimed < m_queued;
}

void TDigestEngine::TCore::takeDisk(std::size_t ticket) {
    std::unique_lock lock(m_diskMutex);
    m_diskWaiting.insert(ticket);
    // The turn goes to the earliest file in the list that waits for it; an engine that ends
    // waits for no turn, since the file holding it may never give it back.
    m_diskFree.wait(lock, [&] {
        return m_aborting.load(std::memory_order_relaxed) ||
               (!m_diskTaken && *m_diskWaiting.begin() == ticket);
    });
    m_diskWaiting.erase(ticket);
    m_diskTaken = true;
}

void TDigestEngine::TCore::judgeTurnRead(std::chrono::nanoseconds took) {
    const std::lock_guard lock(m_diskMutex);
    if (m_turnReads.size() >= SeekJudgedReads)
        return;
    m_turnReads.push_back(took);
    if (m_turnReads.size() == SeekJudgedReads && AnswersWithoutSeeking(m_turnReads))
        m_virtualSeekless.store(true, std::memory_order_relaxed);
}

void TDigestEngine::TCore::releaseDisk() {
    {
        const std::lock_guard lock(m_diskMutex);
        m_diskTaken = false;
    }
    m_diskFree.notify_all();
}

void TDigestEngine::TCore::fileOpened() {
    m_filesOpen.fetch_add(1, std::memory_order_relaxed);
    if (m_shortage.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(m_descriptorMutex);
        m_giveUpAt.reset();
        m_shortage.store(false, std::memory_order_relaxed);
    }
}

void TDigestEngine::TCore::fileClosed() {
    m_filesOpen.fetch_sub(1, std::memory_order_relaxed);
    if (m_descriptorWaiters.load() == 0)
        return;
    {
        const std::lock_guard lock(m_descriptorMutex);
        ++m_filesClosed;
    }
    m_descriptorFreed.notify_all();
}

bool TDigestEngine::TCore::awaitDescriptor() {
    std::unique_lock lock(m_descriptorMutex);
    // A file of ours that is open will close and free its descriptor; with none open, the
    // descriptors are held elsewhere and may never come free: the wait is bounded from the
    // moment none was open, and past the bound every file that finds none free fails at once,
    // until an open succeeds again.
    if (m_filesOpen.load() > 0) {
        m_giveUpAt.reset();
    } else {
        const Clock::time_point now = Clock::now();
        if (!m_giveUpAt) {
            m_giveUpAt = now + DescriptorWaitMost;
            m_shortage.store(true, std::memory_order_relaxed);
        }
        if (now >= *m_giveUpAt)
            return false;
    }
    ++m_descriptorWaiters;
    const std::size_t closed = m_filesClosed;
    // Short waits: a close may come between the failed open and this wait, and a stop is seen
    // when the open is tried again.
    m_descriptorFreed.wait_for(lock, DescriptorRetry, [&] {
        return m_filesClosed != closed || m_aborting.load(std::memory_order_relaxed);
    });
    --m_descriptorWaiters;
    return true;
}

} // namespace sumbrook
