// The digest engine against GNU md5sum and the reference digest: every lane kernel the
// processor has, one to three threads, small and large read buffers, files of every awkward size
// and files that cannot be read, handed back in the order given however many are in flight; a
// stop, and an engine dropped with results not taken. Nothing here needs an event loop, so
// ThreadSanitizer runs these too.
#include "digest/DigestEngine.h"

#include "platform/DescriptorLimit.h"
#include "platform/FileHandle.h"
#include "platform/Processors.h"
#include "support/FileHolders.h"
#include "support/ReferenceDigest.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace sumbrook {
namespace {

using test::HeldByAnotherProcess;
using test::TempFolder;
using test::WithoutReadOverride;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = KiB * KiB;

// What two ways of digesting a file must agree on: the outcome and, for a digest, its text and
// the size it was taken over. A file not digested has nothing more to agree on.
std::string described(const TDigestResult& result) {
    switch (result.outcome) {
    case TDigestOutcome::Digested:
        return DigestText(result.digest) + " of " + std::to_string(result.size);
    case TDigestOutcome::Failed:
        return "failed";
    case TDigestOutcome::Stopped:
        return "stopped";
    case TDigestOutcome::Missing:
        return "missing";
    case TDigestOutcome::NotRegular:
        return "not regular";
    }
    return "unknown outcome";
}

std::string digestedAs(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path);
    std::string digest = test::Md5sumOf(path);
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digest + " of " + std::to_string(status.st_size);
}

// Adds up the reads, from whichever thread; asks to stop once stopAfter bytes were read.
class CountingWatch final : public TDigestWatch {
public:
    explicit CountingWatch(std::uint64_t stopAfter = UINT64_MAX)
        : m_stopAfter(stopAfter) {}
    void BytesRead(std::uint64_t count) override { m_read.fetch_add(count); }
    bool StopRequested() const override { return m_read.load() >= m_stopAfter; }
    std::uint64_t Read() const { return m_read.load(); }

private:
    std::atomic<std::uint64_t> m_read = 0;
    const std::uint64_t m_stopAfter;
};

struct TreeFile {
    std::string name;     // in the tree's folder, or an absolute path
    std::string expected; // described() of its true result
    std::uint64_t bytes;  // what digesting it reads
};

// Files of the sizes either side of MD5's 64-byte block and of the 56 bytes past which its
// padding takes a block more, of a lane's smallest and largest read buffer (64 KiB, 1 MiB), and
// one of many buffers, the largest first so the small ones overtake it; the kernel's files,
// whose sizes say nothing; and between them files that cannot be opened.
class Tree {
public:
    Tree()
        : m_fd(::open(m_folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
        std::vector<TreeFile> readable;
        unsigned seed = 1;
        for (const std::size_t size :
             {20 * MiB, std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{56},
              std::size_t{63}, std::size_t{64}, std::size_t{65}, 4 * KiB, 64 * KiB - 1, 64 * KiB,
              64 * KiB + 1, MiB - 1, MiB, MiB + 1}) {
            const std::string name = "size-" + std::to_string(size);
            test::WriteFile(m_folder.File(name), test::PseudoRandomBytes(size, seed++));
            readable.push_back({name, digestedAs(m_folder.File(name)), size});
        }
        for (const std::string path :
             {"/proc/version", "/proc/cmdline", "/sys/kernel/address_bits"})
            if (::access(path.c_str(), R_OK) == 0)
                readable.push_back({path, digestedAs(path), test::ReadFile(path).size()});

        ::mkdir(m_folder.File("folder").c_str(), 0755);
        ::mkfifo(m_folder.File("fifo").c_str(), 0644);
        test::WriteFile(m_folder.File("held"), "held by a writer");
        test::WriteFile(m_folder.File("unreadable"), "mode 000");
        ::chmod(m_folder.File("unreadable").c_str(), 0);
        m_holder = std::make_unique<HeldByAnotherProcess>(m_folder.File("held"));
        const std::string failing[] = {"missing",    "folder",
                                       "fifo",       "held",
                                       "unreadable", "with" + std::string(1, '\0') + "NUL"};

        for (std::size_t i = 0; i < readable.size(); ++i) {
            m_files.push_back(readable[i]);
            if (i < std::size(failing))
                m_files.push_back({failing[i], "failed", 0});
        }
    }
    ~Tree() { ::close(m_fd); }

    int Fd() const { return m_fd; }
    const std::string& Folder() const { return m_folder.Path(); }
    std::string File(const std::string& name) const { return m_folder.File(name); }
    const std::vector<TreeFile>& Files() const { return m_files; }
    const TreeFile& Named(const std::string& name) const {
        for (const TreeFile& file : m_files)
            if (file.name == name)
                return file;
        throw std::runtime_error("no file " + name);
    }

private:
    TempFolder m_folder;
    int m_fd;
    std::vector<TreeFile> m_files;
    std::unique_ptr<HeldByAnotherProcess> m_holder;
};

// Every lane kernel this processor has, on 1, 2 and 3 threads, with read buffers as large as
// they go (1 MiB) and as small (64 KiB, the least any budget leaves).
std::vector<TDigestOptions> everyWay(std::vector<unsigned> threadCounts = {1, 2, 3}) {
    std::vector<TDigestOptions> ways;
    for (const TMD5LaneKernel lanes : {TMD5LaneKernel::Single, TMD5LaneKernel::Sse2,
                                       TMD5LaneKernel::Avx2, TMD5LaneKernel::Avx512})
        if (MD5LaneKernelSupported(lanes))
            for (const unsigned threads : threadCounts)
                for (const std::size_t budget : {std::size_t{64} << 20, std::size_t{0}})
                    ways.push_back({threads, lanes, budget});
    return ways;
}

std::string nameOf(const TDigestOptions& options) {
    return std::string(MD5LaneKernelName(options.lanes)) + " on " +
           std::to_string(options.threads) + " threads, budget " +
           std::to_string(options.bufferBudget);
}

class DigestEngine : public testing::Test {
protected:
    static void SetUpTestSuite() { s_tree = new Tree; }
    static void TearDownTestSuite() {
        delete s_tree;
        s_tree = nullptr;
    }

    void SetUp() override {
        // The mode must stop this thread's opens, and so those of the threads it starts.
        const int fd = ::open((s_tree->Folder() + "/unreadable").c_str(), O_RDONLY);
        ASSERT_LT(fd, 0) << "the unreadable file opened";
        ASSERT_EQ(errno, EACCES);
    }

    const Tree& tree() const { return *s_tree; }

    WithoutReadOverride m_asAnyone;
    static Tree* s_tree;
};

Tree* DigestEngine::s_tree = nullptr;

// The reference digest, which tests hold the engine to where md5sum would be slow, agrees with
// md5sum on every file of the tree it can read.
TEST_F(DigestEngine, TheReferenceDigestGivesTheTruthTheEngineIsHeldTo) {
    int checked = 0;
    for (const TreeFile& file : tree().Files()) {
        if (file.expected == "failed")
            continue;
        SCOPED_TRACE(file.name);
        const std::string path = file.name.starts_with("/") ? file.name : tree().File(file.name);
        const std::optional<std::string> digest = test::ReferenceDigestOf(path);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(*digest, file.expected.substr(0, 32));
        ++checked;
    }
    EXPECT_GE(checked, 15);
}

TEST_F(DigestEngine, GivesEveryFileItsTrueResultInTheOrderGivenEveryWayThisProcessorCan) {
    std::uint64_t bytes = 0;
    for (const TreeFile& file : tree().Files())
        bytes += file.bytes;
    for (const TDigestOptions& options : everyWay()) {
        SCOPED_TRACE(nameOf(options));
        CountingWatch watch;
        TDigestEngine engine(&watch, options);
        EXPECT_EQ(engine.Lanes(), options.lanes);
        ASSERT_LE(tree().Files().size(), engine.Capacity());
        for (const TreeFile& file : tree().Files())
            engine.Submit(tree().Fd(), file.name);
        EXPECT_EQ(engine.Pending(), tree().Files().size());
        for (const TreeFile& file : tree().Files())
            EXPECT_EQ(described(engine.Next()), file.expected) << file.name;
        EXPECT_EQ(engine.Pending(), 0u);
        EXPECT_LE(engine.Threads(), options.threads);
        // Each file is read once, whole, and nothing of one that cannot be opened.
        EXPECT_EQ(watch.Read(), bytes);
    }
}

// Looked up first, a missing name, a folder and a name that cannot name a file are missing and a
// FIFO is no regular file, none of them opened; every other file gives what it gives unlooked.
TEST_F(DigestEngine, LookingFirstTellsMissingAndIrregularFilesWithoutOpeningThem) {
    const auto lookedUp = [](const TreeFile& file) {
        if (file.name == "missing" || file.name == "folder" ||
            file.name.find('\0') != std::string::npos)
            return std::string("missing");
        return file.name == "fifo" ? std::string("not regular") : file.expected;
    };
    TDigestEngine engine(nullptr, {2, MD5LaneKernel(), 0});
    for (const TreeFile& file : tree().Files())
        engine.Submit(tree().Fd(), file.name, true);
    for (const TreeFile& file : tree().Files()) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(described(engine.Next()), lookedUp(file));
    }
}

// Records where the oldest file not yet taken back stands, as the engine tells it.
class ProgressWatch final : public TDigestWatch {
public:
    using TCalls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    void BytesRead(std::uint64_t) override {}
    bool StopRequested() const override { return false; }
    void FileProgress(std::uint64_t done, std::uint64_t size) override {
        const std::lock_guard lock(m_mutex);
        m_calls.emplace_back(done, size);
    }
    TCalls Calls() {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    TCalls m_calls;
};

TEST_F(DigestEngine, TellsHowFarTheOldestFileNotTakenBackHasCome) {
    // Two files read at once on two threads in 64 KiB pieces, the second read whole while the
    // first still goes: until the first is taken back only it is told of, piece by piece to its
    // end; the second only after that.
    const TreeFile& first = tree().Named("size-" + std::to_string(20 * MiB));
    const TreeFile& second = tree().Named("size-" + std::to_string(MiB + 1));
    ProgressWatch watch;
    {
        TDigestEngine engine(&watch, {2, TMD5LaneKernel::Single, 0});
        engine.Submit(tree().Fd(), first.name);
        engine.Submit(tree().Fd(), second.name);
        EXPECT_EQ(described(engine.Next()), first.expected);
        EXPECT_EQ(described(engine.Next()), second.expected);
    }
    ProgressWatch::TCalls firstCalls;
    for (std::uint64_t done = 64 * KiB; done <= 20 * MiB; done += 64 * KiB)
        firstCalls.emplace_back(done, 20 * MiB);
    const ProgressWatch::TCalls calls = watch.Calls();
    ASSERT_GE(calls.size(), firstCalls.size());
    EXPECT_EQ(ProgressWatch::TCalls(calls.begin(), calls.begin() + firstCalls.size()), firstCalls);
    for (std::size_t i = firstCalls.size(); i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, MiB + 1) << "call " << i;
        EXPECT_LE(calls[i].first, MiB + 1) << "call " << i;
        if (i > firstCalls.size()) {
            EXPECT_GT(calls[i].first, calls[i - 1].first) << "call " << i;
        }
    }

    // A file read to its end has no size to tell.
    const TreeFile& pseudo = tree().Named("/proc/version");
    ProgressWatch toEnd;
    {
        TDigestEngine engine(&toEnd);
        engine.Submit(AT_FDCWD, pseudo.name);
        EXPECT_EQ(described(engine.Next()), pseudo.expected);
        // A run of one file starts one thread.
        EXPECT_EQ(engine.Threads(), 1u);
    }
    const ProgressWatch::TCalls endCalls = toEnd.Calls();
    ASSERT_FALSE(endCalls.empty());
    for (const auto& [done, size] : endCalls)
        EXPECT_EQ(size, 0u);
    EXPECT_EQ(endCalls.back().first, pseudo.bytes);
}

TEST_F(DigestEngine, TakesResultsBackAsItGoesWithManyMoreFilesThanItHolds) {
    // The small files over and over, so the many in flight are not waiting on one large one.
    std::vector<const TreeFile*> files;
    for (const TreeFile& file : tree().Files())
        if (file.bytes <= 64 * KiB + 1)
            files.push_back(&file);
    for (TDigestOptions options : everyWay({1, 3})) {
        SCOPED_TRACE(nameOf(options));
        // Few enough places that the files given go round them several times.
        options.filesAhead = 512;
        TDigestEngine engine(nullptr, options);
        ASSERT_EQ(engine.Capacity(), 512u);
        const std::size_t total = 3 * engine.Capacity() + 7;
        const auto fileAt = [&](std::size_t index) -> const TreeFile& {
            return *files[index * 7 % files.size()];
        };
        std::size_t given = 0, taken = 0, most = 0;
        while (taken < total) {
            if (given < total && engine.Pending() < engine.Capacity()) {
                engine.Submit(tree().Fd(), fileAt(given++).name);
            } else {
                ASSERT_EQ(described(engine.Next()), fileAt(taken).expected) << "file " << taken;
                ++taken;
            }
            ASSERT_EQ(engine.Pending(), given - taken);
            most = std::max(most, engine.Pending());
        }
        EXPECT_EQ(most, engine.Capacity());
    }
}

// Files run far ahead of the oldest, as far as their names' memory allows: long names fill the
// engine well before its count of files does.
TEST_F(DigestEngine, IsFullOnceTheNamesGivenHoldAFewMiB) {
    TDigestEngine engine(nullptr, {2, MD5LaneKernel(), 0});
    const std::string name(4000, 'n'); // longer than a name may be: each fails
    std::size_t given = 0;
    while (!engine.Full()) {
        engine.Submit(tree().Fd(), name);
        ++given;
    }
    EXPECT_LT(given, engine.Capacity());
    EXPECT_GE(given * name.size(), std::size_t{1} << 20);
    EXPECT_LE(given * name.size(), std::size_t{8} << 20);
    EXPECT_EQ(engine.Next().outcome, TDigestOutcome::Failed);
    EXPECT_FALSE(engine.Full());
    while (engine.Pending() > 0)
        EXPECT_EQ(engine.Next().outcome, TDigestOutcome::Failed);
}

TEST_F(DigestEngine, AStopGivesStoppedToEveryFileNotFinishedAndNothingHangs) {
    TempFolder folder;
    const int fd = ::open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::vector<TreeFile> files;
    for (int i = 0; i < 32; ++i) {
        const std::string name = "f" + std::to_string(i);
        test::WriteFile(folder.File(name),
                        test::PseudoRandomBytes(256 * KiB + 1, static_cast<unsigned>(i)));
        files.push_back({name, digestedAs(folder.File(name)), 256 * KiB + 1});
    }
    std::uint64_t bytes = 0;
    for (const TreeFile& file : files)
        bytes += file.bytes;
    for (const TDigestOptions& options : everyWay()) {
        SCOPED_TRACE(nameOf(options));
        CountingWatch watch(MiB);
        TDigestEngine engine(&watch, options);
        std::size_t stopped = 0;
        for (const TreeFile& file : files)
            engine.Submit(fd, file.name);
        for (const TreeFile& file : files) {
            const std::string result = described(engine.Next());
            if (result == "stopped")
                ++stopped;
            else
                EXPECT_EQ(result, file.expected) << file.name;
        }
        EXPECT_GT(stopped, 0u);
        EXPECT_LT(watch.Read(), bytes);
        // Once stopped, nothing more is read: not even a file that is empty or missing is
        // opened.
        const std::uint64_t read = watch.Read();
        const std::pair<int, std::string> later[] = {
            {fd, files[0].name}, {tree().Fd(), "size-0"}, {tree().Fd(), "missing"}};
        for (const auto& [folderFd, name] : later)
            engine.Submit(folderFd, name);
        for (const auto& [folderFd, name] : later)
            EXPECT_EQ(described(engine.Next()), "stopped") << name << " given after the stop";
        EXPECT_EQ(watch.Read(), read);
    }
    ::close(fd);
}

// Dropped, the engine reads nothing more of what it was given: far less than all of it is read.
// Many files in flight, with the oldest result taken back or not; and one file alone, read
// ahead, dropped in the middle of its reads (a sparse file, so a drop that did not stop its
// reads would take long and read it all).
TEST_F(DigestEngine, DroppedWithResultsNotTakenItStopsReadingAndEnds) {
    TempFolder folder;
    const std::string lone = folder.File("lone");
    {
        const int fd = ::open(lone.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
        ::close(fd);
    }
    const TreeFile& small = tree().Named("size-1");
    const TreeFile& large = tree().Named("size-" + std::to_string(20 * MiB));
    enum class Given { Many, ManyOneTaken, OneAlone };
    for (const Given given : {Given::Many, Given::ManyOneTaken, Given::OneAlone}) {
        SCOPED_TRACE(static_cast<int>(given));
        CountingWatch watch;
        std::uint64_t bytes = 0;
        {
            TDigestEngine engine(&watch, {3, MD5LaneKernel(), std::size_t{64} << 20});
            if (given == Given::OneAlone) {
                engine.Submit(AT_FDCWD, lone);
                bytes = std::uint64_t{1} << 32;
                while (watch.Read() == 0)
                    std::this_thread::yield();
            } else {
                engine.Submit(tree().Fd(), small.name);
                while (engine.Pending() < engine.Capacity()) {
                    engine.Submit(tree().Fd(), large.name);
                    bytes += large.bytes;
                }
            }
            if (given == Given::ManyOneTaken) {
                EXPECT_EQ(described(engine.Next()), small.expected);
            }
        }
        EXPECT_LT(watch.Read(), bytes / 2);
    }
}

// Whether the folder lies on a disk that seeks, as the kernel tells of the device or the whole
// disk it is a partition of.
bool onRotationalDisk(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return false;
    const std::string device = "/sys/dev/block/" + std::to_string(::major(status.st_dev)) + ":" +
                               std::to_string(::minor(status.st_dev));
    for (const std::string& flag : {device + "/queue/rotational", device + "/../queue/rotational"})
        if (::access(flag.c_str(), R_OK) == 0)
            return test::ReadFile(flag) == "1\n";
    return false;
}

// Writes the file and leaves the part from dropFrom on out of the page cache, so a read there
// has to wait for the disk.
void writeHalfCached(const std::string& path, const std::string& bytes, std::size_t dropFrom) {
    test::WriteFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, static_cast<off_t>(dropFrom), 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
}

// Holds the engine's thread at its first read until let go, so that what the test does
// meanwhile comes before the thread's next step.
class GateWatch final : public TDigestWatch {
public:
    void BytesRead(std::uint64_t) override {
        if (m_arrived.exchange(true))
            return;
        while (!m_open.load())
            std::this_thread::yield();
    }
    bool StopRequested() const override { return false; }
    void WaitForFirstRead() const {
        while (!m_arrived.load())
            std::this_thread::yield();
    }
    void Open() { m_open.store(true); }

private:
    std::atomic<bool> m_arrived = false;
    std::atomic<bool> m_open = false;
};

// On a disk that seeks, one file at a time has the disk's turn. A large file read alone is read
// ahead; a second file, not cached, joins its thread and takes the turn at its first read; the
// two go on a piece each per round, so the first runs out of what the page cache holds of it
// while the second still holds the turn. It must then wait for the turn without stopping the
// thread that holds it.
TEST_F(DigestEngine, AFileReadAheadWaitsForTheDiskWithoutStoppingTheFileThatHoldsIt) {
    TempFolder folder;
    if (!onRotationalDisk(folder.Path()))
        GTEST_SKIP() << "the temporary folder is on no disk that seeks";
    if (!MD5LaneKernelSupported(TMD5LaneKernel::Sse2))
        GTEST_SKIP() << "this processor has no lanes";
    const std::string ahead = folder.File("ahead"), joining = folder.File("joining");
    test::WriteFile(ahead, test::PseudoRandomBytes(24 * MiB, 31));
    test::WriteFile(joining, test::PseudoRandomBytes(32 * MiB, 32));
    const std::string aheadDigest = digestedAs(ahead), joiningDigest = digestedAs(joining);
    writeHalfCached(ahead, test::ReadFile(ahead), 16 * MiB);
    writeHalfCached(joining, test::ReadFile(joining), 0);

    // In a child, so that a thread waiting on itself ends in the alarm rather than in a hang.
    const int result = test::RunInChild(
        [&] {
            GateWatch watch;
            TDigestEngine engine(&watch, {1, TMD5LaneKernel::Sse2, 0});
            engine.Submit(AT_FDCWD, ahead);
            watch.WaitForFirstRead();
            engine.Submit(AT_FDCWD, joining);
            watch.Open();
            if (described(engine.Next()) != aheadDigest)
                return 1;
            return described(engine.Next()) == joiningDigest ? 0 : 2;
        },
        60);
    EXPECT_EQ(result, 0) << "142: still waiting after a minute";
}

// The file's size is more than 32 bits hold; its bytes stand at the start, either side of the
// 4 GiB mark and at the end. It is read whole (4 GiB of zeros, seconds), so this is the one such
// case.
TEST_F(DigestEngine, DigestsASparseFileOf4GiBAndMoreWhole) {
    TempFolder folder;
    const std::string path = folder.File("sparse");
    const off_t size = (off_t{1} << 32) + 12345;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (const off_t at : {off_t{0}, (off_t{1} << 32) - 3, (off_t{1} << 32) + 5})
            ASSERT_EQ(::pwrite(fd, "data", 4, at), 4);
        ASSERT_EQ(::pwrite(fd, "d", 1, size - 1), 1);
        ::close(fd);
    }
    TDigestEngine engine;
    engine.Submit(AT_FDCWD, path);
    // As GNU md5sum gives it for this file; reading it a second time would double the cost.
    EXPECT_EQ(described(engine.Next()),
              "054CD93C0DBFF09A590BB3F42DF928D3 of " + std::to_string(size));
}

// Keeps every descriptor but spare of those the limit allows open, as something beside the
// engine would, until it goes.
class DescriptorHog {
public:
    explicit DescriptorHog(std::size_t spare) {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_fds.push_back(fd);
        }
        for (std::size_t i = 0; i < spare && !m_fds.empty(); ++i) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
    }
    ~DescriptorHog() {
        for (const int fd : m_fds)
            ::close(fd);
    }
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;
    // Lets count more go.
    void Free(std::size_t count) {
        for (std::size_t i = 0; i < count && !m_fds.empty(); ++i) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
    }

private:
    std::vector<int> m_fds;
};

// In a child: lets go of the descriptors the test program holds, and sets the soft limit.
bool limitOpenFiles(rlim_t soft) {
    ::close_range(3, ~0U, 0);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The files of many sizes and their true results, as the reference digest gives them.
std::vector<TreeFile> manyFiles(const TempFolder& folder, int count) {
    std::vector<TreeFile> files;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::size_t size = static_cast<std::size_t>(i % 5 == 0 ? 300 * KiB : 1 + i * 37);
        test::WriteFile(folder.File(name), test::PseudoRandomBytes(size, static_cast<unsigned>(i)));
        files.push_back(
            {name, *test::ReferenceDigestOf(folder.File(name)) + " of " + std::to_string(size),
             size});
    }
    return files;
}

// The engine keeps no more files open than the descriptors to spare allow, less those it leaves
// for what runs beside it, each thread's one for a device's entry counted.
TEST_F(DigestEngine, KeepsAtMostTheFilesTheDescriptorsToSpareAllowOpen) {
    struct Case {
        const char* label;
        std::size_t beyondKept; // descriptors to spare beyond the 16 kept free
        unsigned threads;
    };
    for (const Case& c : {Case{"none beyond", 0, 4}, Case{"a few", 9, 4}, Case{"plenty", 400, 4}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::RunInChild([&] {
                      if (!limitOpenFiles(1024))
                          return 10;
                      const std::size_t open = 1024 - DescriptorsToSpare();
                      if (!limitOpenFiles(open + 16 + c.beyondKept))
                          return 11;
                      const TDigestEngine engine(nullptr, {c.threads, MD5LaneKernel(), 0});
                      const std::size_t lanes = MD5LaneCount(engine.Lanes());
                      const std::size_t most = c.threads * (lanes + 1);
                      const std::size_t wanted =
                          c.beyondKept >= most ? c.threads * lanes : std::size_t{1};
                      if (engine.FilesAtOnce() < wanted)
                          return 12;
                      return engine.FilesAtOnce() + engine.ThreadTarget() <=
                                     std::max<std::size_t>(2, c.beyondKept)
                                 ? 0
                                 : 13;
                  }),
                  0);
    }
}

// Something beside the engine holds all the descriptors but two after the engine was made for
// many: the files that find none free wait for the engine's own to close, and every file gets its
// true result.
TEST_F(DigestEngine, AnOpenThatFindsNoDescriptorFreeWaitsForOneOfItsOwnFilesToClose) {
    TempFolder folder;
    const std::vector<TreeFile> files = manyFiles(folder, 200);
    const int result = test::RunInChild(
        [&] {
            if (!limitOpenFiles(512))
                return 10;
            TDigestEngine engine(nullptr, {3, MD5LaneKernel(), 0});
            if (engine.FilesAtOnce() < 3 * std::size_t(MD5LaneCount(engine.Lanes())))
                return 11;
            const TFileHandle at(::open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            const DescriptorHog hog(2);
            int wrong = 0;
            std::size_t given = 0;
            for (const TreeFile& file : files) {
                while (given < files.size() && engine.Pending() < engine.Capacity())
                    engine.Submit(at.Fd(), files[given++].name);
                if (described(engine.Next()) != file.expected)
                    ++wrong;
            }
            return std::min(wrong, 100);
        },
        120);
    EXPECT_EQ(result, 0) << "files with a wrong result, or 142: still waiting after two minutes";
}

// With no descriptor free and none of the engine's own open, nothing could free one: a file fails
// as one that cannot be opened, soon, and once descriptors come free again files are read.
TEST_F(DigestEngine, WithNoDescriptorFreeAndNoneOfItsOwnOpenAFileFailsAndNothingHangs) {
    TempFolder folder;
    const std::vector<TreeFile> files = manyFiles(folder, 6);
    const int result = test::RunInChild(
        [&] {
            if (!limitOpenFiles(256))
                return 10;
            const TFileHandle at(::open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            DescriptorHog hog(0);
            TDigestEngine engine(nullptr, {2, MD5LaneKernel(), 0});
            for (std::size_t i = 0; i < 5; ++i)
                engine.Submit(at.Fd(), files[i].name);
            for (std::size_t i = 0; i < 5; ++i)
                if (described(engine.Next()) != "failed")
                    return 20 + static_cast<int>(i);
            hog.Free(4);
            engine.Submit(at.Fd(), files[5].name);
            return described(engine.Next()) == files[5].expected ? 0 : 30;
        },
        60);
    EXPECT_EQ(result, 0) << "142: still waiting after a minute";
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
namespace {

// A process limited to fewer processors (taskset, a service's CPUAffinity) runs as many threads
// as it may use, not one per processor of the machine.
TEST(DigestThreads, RunAThreadPerProcessorTheProcessMayUse) {
    const TDigestEngine whole;
    EXPECT_LE(whole.ThreadTarget(), UsableProcessors()); // fewer only where descriptors are few
    EXPECT_EQ(test::RunInChild([] {
                  if (!test::KeepToOneProcessor())
                      return 100;
                  const TDigestEngine engine;
                  return static_cast<int>(engine.ThreadTarget());
              }),
              1);
}

} // namespace
} // namespace sumbrook
