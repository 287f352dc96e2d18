// The digest engine over a file whose read never returns (a FUSE file system that holds it):
// a stop ends it within two seconds, and the thread it leaves behind in the read touches
// nothing of its caller's when the read at last returns. A creation run held there has what it
// finished on the disk and on the page.
#include "RunFixture.h"
#include "digest/DigestEngine.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"
#include "support/BlockingMount.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sumbrook {
namespace {

using Clock = std::chrono::steady_clock;

// A watch that counts the calls it gets once the engine that had it is gone.
class RetiringWatch final : public TDigestWatch {
public:
    void BytesRead(std::uint64_t) override { count(); }
    bool StopRequested() const override {
        count();
        return stop.load();
    }
    void FileProgress(std::uint64_t, std::uint64_t) override { count(); }

    std::atomic<bool> stop = false;
    std::atomic<bool> retired = false;
    mutable std::atomic<int> callsWhenRetired = 0;

private:
    void count() const {
        if (retired.load())
            ++callsWhenRetired;
    }
};

TEST(BlockedRead, AStopEndsTheEngineWithinTwoSecondsAndTheThreadLeftBehindTouchesNothing) {
    test::BlockingMount mount;
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Problem();
    RetiringWatch watch;
    Clock::time_point stopped;
    {
        TDigestEngine engine(&watch);
        for (const char* name : {"a.txt", "b.txt", "slow.bin", "z.txt"})
            engine.Submit(AT_FDCWD, mount.File(name));
        EXPECT_EQ(engine.Next().outcome, TDigestOutcome::Digested);
        EXPECT_EQ(engine.Next().outcome, TDigestOutcome::Digested);
        ASSERT_TRUE(mount.WaitForHeldRead()) << "slow.bin was never read";

        watch.stop = true;
        stopped = Clock::now();
        EXPECT_EQ(engine.Next().outcome, TDigestOutcome::Stopped);
        engine.Next();
    }
    EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(2000));

    // The read returns now; the thread that made it closes the file and ends unseen.
    watch.retired = true;
    mount.Release();
    ASSERT_TRUE(mount.WaitForClose()) << "slow.bin was never closed";
    EXPECT_EQ(watch.callsWhenRetired.load(), 0);
}

// Keeps the entries it is given.
class EntrySink final : public TRunSink {
public:
    void Row(const TResultRow&) override {}
    void Entry(const TCreationEntry& entry) override { entries.push_back(entry); }
    void Unreadable(const std::string&) override {}
    void Ended(const TCheckSummary&) override {}
    void Ended(const TCreationEnd&) override {}

    std::vector<TCreationEntry> entries;
};

// The entries gathered and the lines not yet handed over go out before the run waits: held on
// slow.bin, the run has shown a.txt and b.txt and has their lines in its hidden file, whole.
// A creation of the blocking mount's files into a list of a folder of its own, run on a worker
// and held at slow.bin's read past its first 2 MiB.
struct HeldCreation {
    explicit HeldCreation(const test::BlockingMount& mount) {
        job.folder = mount.Path();
        job.names = {"a.txt", "b.txt", "slow.bin", "z.txt"};
        job.output = out.File("list.md5");
        progress.Watch(&worker);
        worker.Start([this](TRunWorker& work) { WriteList(job, sink, work, progress, end); });
    }

    const test::TempFolder out;
    TCreationJob job;
    EntrySink sink;
    TRunProgress progress;
    TRunWorker worker;
    TCreationEnd end;
};

TEST(BlockedRead, ACreationRunHeldOnAFileHasWhatItFinishedOnThePageAndTheDisk) {
    test::BlockingMount mount;
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Problem();
    HeldCreation run(mount);
    auto& [out, job, sink, progress, worker, end] = run;
    ASSERT_TRUE(mount.WaitForHeldRead()) << "slow.bin was never read";
    // However long the machine takes to get there; the read stays held meanwhile.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (sink.entries.size() < 2 && Clock::now() < limit) {
        worker.WaitForTasks(std::chrono::milliseconds(10));
        worker.Drain();
    }
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[1].path, mount.File("b.txt"));
    std::string hidden;
    for (const std::string& name : test::NamesIn(out.Path()))
        if (name.starts_with(".list.md5."))
            hidden = test::ReadFile(out.File(name));
    const std::array<std::string, 4> header = HeaderLines();
    const std::vector<std::string> lines = test::LinesOf(hidden);
    ASSERT_EQ(lines.size(), 6u) << hidden;
    EXPECT_EQ(lines[0], header[0]);
    EXPECT_EQ(lines[4], sink.entries[0].line);
    EXPECT_EQ(lines[5], sink.entries[1].line);
    EXPECT_TRUE(hidden.ends_with("\r\n"));

    worker.RequestStop();
    mount.Release();
    worker.DrainToEnd();
    EXPECT_TRUE(end.stopped);
}

// Held on a large file, with the files after it given to the engine already, the run asks them
// for their sizes meanwhile: it shows its size while the large file is still read.
TEST(BlockedRead, ACreationRunHeldOnALargeFileKnowsItsSizeMeanwhile) {
    test::BlockingMount mount;
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Problem();
    std::uint64_t bytes = 0;
    for (const char* name : {"a.txt", "b.txt", "slow.bin", "z.txt"}) {
        struct stat status {};
        ASSERT_EQ(::stat(mount.File(name).c_str(), &status), 0) << name;
        bytes += static_cast<std::uint64_t>(status.st_size);
    }
    HeldCreation run(mount);
    auto& [out, job, sink, progress, worker, end] = run;
    ASSERT_TRUE(mount.WaitForHeldRead()) << "slow.bin was never read";
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (progress.Snapshot().runBytesTotal == 0 && Clock::now() < limit) {
        worker.WaitForTasks(std::chrono::milliseconds(10));
        worker.Drain();
    }
    EXPECT_EQ(progress.Snapshot().runBytesTotal, bytes);

    worker.RequestStop();
    mount.Release();
    worker.DrainToEnd();
    EXPECT_TRUE(end.stopped);
}

} // namespace
} // namespace sumbrook
