#include "TracedRun.h"

#include "lists/CreationRun.h"
#include "lists/ListFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sumbrook::test {

namespace {

// The leak checker of a sanitizer build cannot run under a tracer.
const std::string SanitizerSetting = "ASAN_OPTIONS=detect_leaks=0";

// How long a traced run may show no sign of life before it counts as hung.
constexpr std::chrono::minutes Patience{1};

// The text of a small file of /proc; empty when it cannot be read (the process is gone).
std::string procText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The state letter of /proc/ID/stat, which follows the name in its parentheses; 0 when unknown.
char stateOf(const std::string& id) {
    const std::string stat = procText("/proc/" + id + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Whether every thread of the program is stopped for its tracer and the tracer sleeps waiting
// for news: only then has strace dealt with the whole group's stop. A kill while it still
// settles the stop of the other threads makes strace fail on PTRACE_LISTEN and exit with 1.
bool stopSettled(pid_t program, pid_t tracer) {
    const std::string tasks = "/proc/" + std::to_string(program) + "/task";
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(tasks.c_str()), ::closedir);
    if (!folder)
        return false;
    for (const dirent* entry; (entry = ::readdir(folder.get())) != nullptr;) {
        if (entry->d_name[0] == '.')
            continue;
        if (stateOf(std::to_string(program) + "/task/" + entry->d_name) != 't')
            return false;
    }
    const std::string id = std::to_string(tracer);
    return stateOf(id) == 'S' && procText("/proc/" + id + "/wchan") == "do_wait";
}

std::vector<std::string> tracedCommand(const std::string& trace,
                                       const std::vector<std::string>& straceOptions,
                                       const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"strace", "-f", "-o", trace};
    command.insert(command.end(), straceOptions.begin(), straceOptions.end());
    command.push_back(SUMBROOK_BENCH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

class OwnedFd {
public:
    explicit OwnedFd(int fd)
        : m_fd(fd) {}
    ~OwnedFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The processes pid started that are still its children.
std::vector<pid_t> childrenOf(pid_t pid) {
    const std::string self = std::to_string(pid);
    std::ifstream children("/proc/" + self + "/task/" + self + "/children");
    std::vector<pid_t> found;
    for (pid_t child; children >> child;)
        found.push_back(child);
    return found;
}

} // namespace

CommandResult RunBenchTraced(const std::vector<std::string>& straceOptions,
                             const std::vector<std::string>& arguments, const std::string& trace) {
    return RunCommand(tracedCommand(trace, straceOptions, arguments), {SanitizerSetting});
}

std::vector<std::string> StopAtRead(const std::string& path, int when) {
    return {"-P", path,
            "-e", "trace=read,preadv2",
            "-e", "inject=read,preadv2:signal=SIGSTOP:when=" + std::to_string(when)};
}

std::vector<int> WritesTo(const std::string& trace, const std::string& pathPart) {
    // strace counts a call for inject's "when" per thread: each write is numbered among those
    // of its own thread, the one that begins its line.
    std::map<std::string, int> counts;
    std::map<std::string, std::vector<int>> numbers;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
        // "PID  write(...": the number is padded to a width.
        const std::size_t space = line.find(' ');
        const std::size_t call = line.find_first_not_of(' ', space);
        if (space == std::string::npos || call == std::string::npos ||
            line.compare(call, 6, "write(") != 0)
            continue;
        const std::string thread = line.substr(0, space);
        const int number = ++counts[thread];
        if (line.find(pathPart) != std::string::npos)
            numbers[thread].push_back(number);
    }
    // One thread writes the file.
    return numbers.size() == 1 ? numbers.begin()->second : std::vector<int>{};
}

std::vector<std::string> MakeLongNamedFiles(const TempFolder& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(100000 + i);
        paths.push_back(folder.File(number + std::string(240 - number.size(), 'n')));
        WriteFile(paths.back(), "file " + number);
    }
    return paths;
}

std::size_t FewestListWrites(const std::string& listText) {
    // A write ends at the first line's end that reaches the gathering's bytes, so none holds
    // more than those and one line more.
    std::size_t longest = 0;
    for (std::size_t start = 0, end; (end = listText.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        longest = std::max(longest, end + 2 - start);
    return listText.size() / (ListGathering.bytes + longest);
}

void ExpectWholeLinesOf(const std::string& text, const std::string& whole) {
    const auto linesOf = [](const std::string& of, std::string& tail) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = of.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(of.substr(start, end - start));
        tail = of.substr(start);
        return lines;
    };
    std::string tail;
    const std::vector<std::string> lines = linesOf(text, tail);
    EXPECT_EQ(tail, "") << "a line cut short";
    const std::vector<std::string> wholeLines = linesOf(whole, tail);
    ASSERT_LE(lines.size(), wholeLines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The date line tells the second it was written.
        if (i == 2)
            EXPECT_TRUE(lines[i].starts_with("# Generated ")) << lines[i];
        else
            EXPECT_EQ(lines[i], wholeLines[i]) << "line " << i + 1;
    }
}

long long OpenPositionOf(pid_t pid, const std::string& path) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const auto closeFolder = [](DIR* opened) { ::closedir(opened); };
    const std::unique_ptr<DIR, decltype(closeFolder)> fds(::opendir((folder + "/fd").c_str()),
                                                          closeFolder);
    if (!fds)
        return -1;
    while (const dirent* entry = ::readdir(fds.get())) {
        char target[4096];
        const std::string link = folder + "/fd/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length < 0 || std::string(target, static_cast<std::size_t>(length)) != path)
            continue;
        std::ifstream info(folder + "/fdinfo/" + entry->d_name);
        std::string field;
        long long position = -1;
        if (info >> field >> position && field == "pos:")
            return position;
    }
    return -1;
}

TracedRun::TracedRun(const std::string& workFolder, const std::vector<std::string>& straceOptions,
                     const std::vector<std::string>& arguments)
    : m_trace(workFolder + "/trace")
    , m_out(workFolder + "/out")
    , m_err(workFolder + "/err") {
    WriteFile(m_trace, ""); // there from the start, so its changes can be watched
    std::vector<std::string> argStrings = tracedCommand(m_trace, straceOptions, arguments);
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            envStrings.emplace_back(*entry);
    envStrings.push_back(SanitizerSetting);
    std::vector<char*> args, envp;
    for (std::string& arg : argStrings)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned =
        posix_spawnp(&m_tracer, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start strace");
    m_tracerFd = static_cast<int>(::syscall(SYS_pidfd_open, m_tracer, 0));
    if (m_tracerFd < 0) {
        const int error = errno;
        ::kill(m_tracer, SIGKILL);
        reap(0);
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(error));
    }
}

TracedRun::~TracedRun() {
    if (!m_ended) {
        // The traced program is the tracer's child; it goes first so it is not left stopped.
        for (const pid_t child : childrenOf(m_tracer))
            ::kill(child, SIGKILL);
        ::kill(m_tracer, SIGKILL);
        reap(0);
    }
    if (m_tracerFd >= 0)
        ::close(m_tracerFd);
}

bool TracedRun::waitFor(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_tracerFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(Patience).count()));
    if (ready < 0 && errno != EINTR)
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    return ready != 0;
}

void TracedRun::reap(int options) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(m_tracer, &status, options)) < 0 && errno == EINTR) {
    }
    if (got == m_tracer) {
        m_ended = true;
        m_status = status;
    }
}

pid_t TracedRun::WaitForStop() {
    const OwnedFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (watch.get() < 0 ||
        ::inotify_add_watch(watch.get(), m_trace.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0)
        throw std::runtime_error("cannot watch the trace");
    static const std::string Stopped = "--- stopped by SIGSTOP ---";
    for (;;) {
        // Read after the watch is in place, so no change between the two goes unseen.
        const std::string trace = ReadFile(m_trace);
        const std::size_t at = trace.find(Stopped);
        if (at != std::string::npos) {
            // With -f every trace line starts with the process id.
            const std::size_t lineStart = trace.rfind('\n', at) + 1; // npos + 1 is 0
            m_program = static_cast<pid_t>(std::stol(trace.substr(lineStart, at - lineStart)));
            // Seen settled twice in a row, so a thread's stop still on its way cannot slip by.
            const auto limit = std::chrono::steady_clock::now() + Patience;
            for (int settled = 0; settled < 2 && std::chrono::steady_clock::now() < limit;) {
                settled = stopSettled(m_program, m_tracer) ? settled + 1 : 0;
                ::usleep(10'000);
            }
            return m_program;
        }
        pollfd ended{m_tracerFd, POLLIN, 0};
        if (::poll(&ended, 1, 0) > 0)
            throw std::runtime_error("the run ended without being stopped:\n" + trace);
        if (!waitFor(watch.get()))
            throw std::runtime_error("the run neither stopped nor ended within a minute:\n" +
                                     trace);
        char events[4096];
        while (::read(watch.get(), events, sizeof events) > 0) {
        }
    }
}

void TracedRun::Continue() {
    if (m_program <= 0 || ::kill(m_program, SIGCONT) != 0)
        throw std::runtime_error("no stopped program to continue");
}

CommandResult TracedRun::Finish() {
    if (!m_ended && !waitFor(m_tracerFd))
        throw std::runtime_error("the run did not end within a minute:\n" + ReadFile(m_trace));
    if (!m_ended)
        reap(0);
    CommandResult result;
    result.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    result.out = ReadFile(m_out);
    result.err = ReadFile(m_err);
    return result;
}

} // namespace sumbrook::test
