// The command line for scripts over a file whose read never returns (a FUSE file system that
// holds it): SIGTERM ends the real program within two seconds, by that signal. --check has
// printed the rows it made so far; --create leaves the old list as it was and no hidden file
// beside it.
#include "support/BlockingMount.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sumbrook {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::BlockingMount;
using test::TempFolder;

constexpr milliseconds EndBound{2000};

// The real program, its standard output and error going to files; with lineBuffered, its
// standard output is written line by line (stdbuf), so a test sees each row as it comes; with
// interruptIgnored, it starts with SIGINT ignored, as a shell starts a background job.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::string& out,
            const std::string& err, bool lineBuffered = false, bool interruptIgnored = false) {
        std::vector<std::string> all;
        if (lineBuffered) {
            // stdbuf preloads a library of its own, which a program built with AddressSanitizer
            // refuses to start with unless told that the order of the libraries is no matter.
            std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
            if (const char* given = std::getenv("ASAN_OPTIONS"))
                sanitizer += std::string(":") + given;
            all = {"/usr/bin/env", sanitizer, "/usr/bin/stdbuf", "-oL"};
        }
        all.push_back(SUMBROOK_PROGRAM);
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction kept {};
        if (interruptIgnored)
            ::sigaction(SIGINT, &ignore, &kept);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        if (interruptIgnored)
            ::sigaction(SIGINT, &kept, nullptr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // Waits for the end, at most limit; the exit status (128 + the signal that ended it), or -1.
    int WaitForEnd(milliseconds limit) {
        const Clock::time_point deadline = Clock::now() + limit;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline)
                return -1;
            ::usleep(10'000);
        }
        m_pid = -1;
        m_endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The signal that ended the program, 0 when it exited.
    int EndSignal() const { return m_endSignal; }

private:
    pid_t m_pid = -1;
    int m_endSignal = 0;
};

class BlockedReadCommandTest : public testing::Test {
protected:
    void SetUp() override {
        if (!m_mount.Mounted())
            GTEST_SKIP() << m_mount.Problem();
    }

    BlockingMount m_mount;
    TempFolder m_out;
};

TEST_F(BlockedReadCommandTest, SigtermEndsACheckWithinTwoSecondsWithItsRowsPrinted) {
    const std::string list = m_out.File("mount.md5");
    std::string lines;
    for (const char* name : {"a.txt", "b.txt", "slow.bin", "z.txt"})
        lines += test::Md5sumOf(m_mount.File(name == std::string("slow.bin") ? "a.txt" : name)) +
                 "  " + m_mount.File(name) + "\n";
    test::WriteFile(list, lines);
    Program check({"--check", list}, m_out.File("out"), m_out.File("err"), true);
    ASSERT_TRUE(check.Started());
    ASSERT_TRUE(m_mount.WaitForHeldRead()) << "slow.bin was never read";
    const std::string rows = m_mount.File("a.txt") + ": OK\n" + m_mount.File("b.txt") + ": OK\n";
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(m_out.File("out")) == rows; }))
        << "the rows before slow.bin were not printed: " << test::ReadFile(m_out.File("out"));

    const Clock::time_point signalled = Clock::now();
    check.Signal(SIGTERM);
    const int status = check.WaitForEnd(EndBound + milliseconds(8000));
    EXPECT_LT(Clock::now() - signalled, EndBound);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(check.EndSignal(), SIGTERM) << "it did not end by the signal";
    EXPECT_EQ(test::ReadFile(m_out.File("out")), rows);
    EXPECT_NE(test::ReadFile(m_out.File("err")).find("Stopped after 2 of 4 entries"),
              std::string::npos)
        << test::ReadFile(m_out.File("err"));
}

// A check started as a background job, SIGINT ignored, goes on through SIGINT: let go, the held
// file is read whole and judged, and the check ends as it would have without the signal.
TEST_F(BlockedReadCommandTest, ASigintIgnoredAtTheStartStaysIgnored) {
    const std::string list = m_out.File("mount.md5");
    test::WriteFile(list, test::Md5sumOf(m_mount.File("a.txt")) + "  " + m_mount.File("a.txt") +
                              "\n" + std::string(32, '0') + "  " + m_mount.File("slow.bin") + "\n");
    Program check({"--check", list}, m_out.File("out"), m_out.File("err"), true, true);
    ASSERT_TRUE(check.Started());
    ASSERT_TRUE(m_mount.WaitForHeldRead()) << "slow.bin was never read";

    check.Signal(SIGINT);
    m_mount.Release();
    EXPECT_EQ(check.WaitForEnd(EndBound + milliseconds(8000)), 1);
    EXPECT_EQ(test::ReadFile(m_out.File("out")),
              m_mount.File("a.txt") + ": OK\n" + m_mount.File("slow.bin") + ": FAILED\n");
}

TEST_F(BlockedReadCommandTest, SigtermEndsACreateWithinTwoSecondsLeavingTheOldListAlone) {
    const std::string list = m_out.File("old.md5");
    const std::string old = test::Md5sumOf(m_mount.File("a.txt")) + "  a.txt\n";
    test::WriteFile(list, old);
    Program create({"--create", list, m_mount.Path()}, m_out.File("out"), m_out.File("err"));
    ASSERT_TRUE(create.Started());
    ASSERT_TRUE(m_mount.WaitForHeldRead()) << "slow.bin was never read";

    const Clock::time_point signalled = Clock::now();
    create.Signal(SIGTERM);
    const int status = create.WaitForEnd(EndBound + milliseconds(8000));
    EXPECT_LT(Clock::now() - signalled, EndBound);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(create.EndSignal(), SIGTERM) << "it did not end by the signal";
    EXPECT_EQ(test::ReadFile(list), old);
    EXPECT_EQ(test::NamesIn(m_out.Path()), (std::set<std::string>{"err", "old.md5", "out"}));
}

} // namespace
} // namespace sumbrook
