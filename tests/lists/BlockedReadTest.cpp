// The digest engine over a file whose read never returns (a FUSE file system that holds it):
// a stop ends it within two seconds, and the thread it leaves behind in the read touches
// nothing of its caller's when the read at last returns.
#include "digest/DigestEngine.h"
#include "support/BlockingMount.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace sumbrook
