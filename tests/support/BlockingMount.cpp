/*
 * Starts blocking-fs as a grandchild in a session of its own, joined to this object by two pipes,
 * and follows it only through what it prints. takeOutput gathers its standard output into m_said,
 * and each wait counts lines there against how many it has already used. Release writes a line to
 * its standard input, and ReleaseAfter does the same from a watchdog thread unless the destructor
 * cancels it first.
 */
#include "BlockingMount.h"

#include "Wait.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook::test {

namespace {

// The search resumes one character after each hit, so "blocked\n" in "blocked\nblocked\n" counts
// 2.
std::size_t countOf(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

} // namespace

BlockingMount::BlockingMount() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_problem =
            std::string("this machine cannot mount FUSE: /dev/fuse: ") + std::strerror(errno);
        return;
    }
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        m_problem = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string program = SUMBROOK_BLOCKING_FS;
    const std::string path = m_folder.Path();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    // The file system runs outside this process's tree: a test runner that ends this process
    // with its children (a timeout) leaves it to see its input end and unmount itself.
    const pid_t child = ::fork();
    if (child == 0) {
        // The middle child ends at once, so the waitpid below returns soon and the program runs in
        // a grandchild that is not this process's child. If setsid fails, nothing runs and the
        // output pipe ends with the child.
        if (::setsid() < 0 || ::fork() != 0)
            ::_exit(0);
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // Kept even when fork failed, so the destructor still closes both ends.
    m_input = input[1];
    m_output = output[0];
    if (child < 0) {
        m_problem = std::string("fork: ") + std::strerror(errno);
        return;
    }
    ::waitpid(child, nullptr, 0);
    m_started = true;
    // "mounted", or the program's end: it prints its reason on standard error.
    for (int waited = 0; waited < 100 && !m_ended && m_said.find("mounted\n") == std::string::npos;
         ++waited)
        takeOutput(100);
    m_mounted = m_said.find("mounted\n") != std::string::npos;
    if (!m_mounted)
        m_problem = "this machine cannot mount FUSE: blocking-fs did not mount " + path;
}

BlockingMount::~BlockingMount() {
    if (m_watchdog.joinable()) {
        {
            const std::lock_guard lock(m_watchdogMutex);
            m_watchdogCancelled = true;
        }
        m_watchdogWake.notify_all();
        m_watchdog.join();
    }
    if (m_started) {
        // Held reads are answered first, so readers can finish and close their files before the
        // unmount.
        Release();
        // A reader still holding a file keeps the mount busy: it is then detached lazily.
        bool unmounted = !m_mounted;
        // Up to 20 tries, 50 ms apart, before falling back to a lazy unmount.
        for (int attempt = 0; attempt < 20 && !unmounted; ++attempt) {
            unmounted = RunCommand({"fusermount3", "-u", "-q", Path()}).exitCode == 0;
            if (!unmounted)
                ::usleep(50'000);
        }
        if (!unmounted)
            RunCommand({"fusermount3", "-u", "-z", "-q", Path()});
        // The end of its input ends the program; the end of its output says it has.
        ::close(m_input);
        m_input = -1;
        for (int waited = 0; waited < 50 && !m_ended; ++waited)
            takeOutput(100);
    }
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
}

// Does nothing once the output has ended; otherwise it makes one read of at most 256 bytes, and a
// read of nothing or an error marks the end.
void BlockingMount::takeOutput(int timeoutMs) {
    if (m_ended)
        return;
    pollfd ready{m_output, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0)
        return;
    char bytes[256];
    const ssize_t got = ::read(m_output, bytes, sizeof bytes);
    if (got > 0)
        m_said.append(bytes, static_cast<std::size_t>(got));
    else
        m_ended = true;
}

// Each kind of line has its own seen counter, so each printed line answers one wait: with two
// "blocked\n" in m_said and seen at 1, this returns true at once and seen becomes 2.
bool BlockingMount::waitForLine(const std::string& line, std::size_t& seen,
                                std::chrono::milliseconds limit) {
    const bool said = static_cast<bool>(WaitFor(
        [&] {
            takeOutput(0);
            return countOf(m_said, line) > seen;
        },
        limit));
    if (said)
        ++seen;
    return said;
}

bool BlockingMount::WaitForHeldRead(std::chrono::milliseconds limit) {
    return waitForLine("blocked\n", m_heldSeen, limit);
}

bool BlockingMount::WaitForClose(std::chrono::milliseconds limit) {
    return waitForLine("closed\n", m_closesSeen, limit);
}

void BlockingMount::Release() {
    const std::lock_guard lock(m_inputMutex);
    if (m_input < 0)
        return;
    constexpr char line[] = "release\n";
    // A failed write is ignored.
    [[maybe_unused]] const ssize_t written = ::write(m_input, line, sizeof line - 1);
}

void BlockingMount::ReleaseAfter(std::chrono::milliseconds limit) {
    // A later call while a watchdog exists does nothing.
    if (m_watchdog.joinable())
        return;
    m_watchdog = std::thread([this, limit] {
        std::unique_lock lock(m_watchdogMutex);
        // wait_for gives false only when limit passes with no cancel, and only then does the
        // watchdog release.
        if (!m_watchdogWake.wait_for(lock, limit, [this] { return m_watchdogCancelled; }))
            Release();
    });
}

} // namespace sumbrook::test
