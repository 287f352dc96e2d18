/*
 * Runs the benchmark's outside programs with posix_spawnp and its timings with the steady clock,
 * and makes the data it measures. RunQuietly and OutputOf start one program and wait for it, and
 * RunTimed starts several at once and times them as a whole. All three build their argument
 * vectors with argumentVector and pass environ, so children inherit this process's environment.
 * MeasurePairs alternates which side runs first and reduces the pairs to a least and median ratio,
 * which ComparePairs prints. TWorkFolder and WriteRandomFile make the folders and files to
 * measure, and PeakResidentKiB reports this process's memory.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sumbrook::bench {

namespace {

// The pointers point into the given strings, so the vector is only usable while arguments lives;
// the closing null is the end marker posix_spawnp needs.
std::vector<char*> argumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

double Seconds(const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    // The steady clock does not move when the wall clock is set, so an adjustment during work
    // cannot skew the figure.
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RunQuietly(const std::vector<std::string>& arguments, const char* output) {
    std::vector<char*> argv = argumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The output file is truncated, so each run replaces what an earlier one left there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The child's exit status is collected but not looked at: only its ending matters here.
    waitpid(child, &status, 0);
}

std::string OutputOf(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // O_CLOEXEC keeps the child's inherited copy of the read end from surviving exec; the dup2
    // onto standard output gives the child a copy without that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv = argumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const bool started =
        posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; started && (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeEnds[0]);
    // The pipe is drained before waiting, so a child writing more than the pipe holds is never
    // left blocked while we wait for it.
    if (started) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return output;
}

TTimedRun RunTimed(const std::vector<TCommand>& commands) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<char*>> argvs;
    // The file actions are prepared before the clock starts, so the time covers only starting and
    // running the processes.
    std::vector<posix_spawn_file_actions_t> actions(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        argvs.push_back(argumentVector(commands[i].arguments));
        posix_spawn_file_actions_init(&actions[i]);
        posix_spawn_file_actions_addopen(&actions[i], STDOUT_FILENO, commands[i].output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    TTimedRun run;

    std::vector<pid_t> children;
    int failure = 0;
    const auto start = Clock::now();
    // Starting stops at the first failure; the processes already started are still waited for
    // before the throw below.
    for (std::size_t i = 0; i < commands.size() && failure == 0; ++i) {
        pid_t child = 0;
        failure = posix_spawnp(&child, argvs[i][0], &actions[i], nullptr, argvs[i].data(), environ);
        if (failure == 0)
            children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A process ended by a signal, or with any nonzero status, turns the flag false for the
        // whole run.
        run.exitedZero = run.exitedZero && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    for (posix_spawn_file_actions_t& action : actions)
        posix_spawn_file_actions_destroy(&action);
    if (children.size() != commands.size())
        throw std::runtime_error("cannot start " + commands[children.size()].arguments[0] + ": " +
                                 std::strerror(failure));
    return run;
}

void PrintRatio(const std::string& what, double ratio) {
    std::printf("ratio %s %.3f\n", what.c_str(), ratio);
    // Flushed so that a reader of a pipe sees each ratio line as soon as it is printed.
    std::fflush(stdout);
}

TPairFigures MeasurePairs(const std::function<double()>& ours,
                          const std::function<double()>& theirs, int pairs) {
    std::vector<double> ratios, oursSeconds, theirsSeconds;
    for (int pair = 0; pair < pairs; ++pair) {
        double our = 0, their = 0;
        // Even pairs run ours first, odd pairs theirs first: with four pairs the order is ours,
        // theirs, ours, theirs.
        if (pair % 2 == 0) {
            our = ours();
            their = theirs();
        } else {
            their = theirs();
            our = ours();
        }
        // Theirs 2.0 s against ours 1.6 s gives 1.25, more than 1 meaning ours was faster.
        ratios.push_back(their / our);
        oursSeconds.push_back(our);
        theirsSeconds.push_back(their);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        // Sorted 1, 2, 3, 4 gives middle 2 and a median of (2 + 3) / 2 = 2.5; with 1, 2, 3 it is
        // values[1] = 2.
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    return {*std::min_element(ratios.begin(), ratios.end()), median(ratios), median(oursSeconds),
            median(theirsSeconds)};
}

void ComparePairs(const std::string& what, const std::function<double()>& ours,
                  const std::function<double()>& theirs, int pairs, const char* oursName,
                  const char* theirsName) {
    const TPairFigures figures = MeasurePairs(ours, theirs, pairs);
    std::fprintf(stderr, "%s: %d pairs, median %s %.4f s, %s %.4f s\n", what.c_str(), pairs,
                 oursName, figures.oursSeconds, theirsName, figures.theirsSeconds);
    std::printf("ratio %s min %.3f median %.3f\n", what.c_str(), figures.minRatio,
                figures.medianRatio);
    std::fflush(stdout);
}

TWorkFolder::TWorkFolder(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    m_path = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in m_path's own buffer, so m_path ends up naming the
    // folder it made.
    if (::mkdtemp(m_path.data()) == nullptr)
        throw std::runtime_error("cannot make a folder like " + m_path + ": " +
                                 std::strerror(errno));
}

TWorkFolder::~TWorkFolder() {
    std::error_code ignored;
    // The error_code form keeps removal failures from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

void WriteRandomFile(const std::string& path, std::uint64_t size, std::uint64_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    // splitmix64 (Steele, Lea and Flood): the state steps by a fixed odd constant and each word
    // is a mix of it. The seed is mixed too before it becomes the state, so that two seeds start
    // far apart in the one sequence rather than a step or two from each other.
    const auto mix = [](std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    };
    std::uint64_t state = mix(seed + 0x9E3779B97F4A7C15u);
    // At most 131072 words (1 MiB) are held; for size 10 it is (10 + 7) / 8 = 2 words, of which
    // count then writes 10 bytes. Size 0 gives no block and no pass, leaving an empty file.
    std::vector<std::uint64_t> block(std::min<std::uint64_t>((size + 7) / 8, 1u << 17));
    for (std::uint64_t left = size; left > 0;) {
        for (std::uint64_t& word : block)
            word = mix(state += 0x9E3779B97F4A7C15u);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
        // A short write is treated as a failure just as an error is.
        if (::write(fd, block.data(), count) != static_cast<ssize_t>(count)) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw std::runtime_error("cannot write " + path + ": " + reason);
        }
        left -= count;
    }
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

long PeakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux getrusage gives ru_maxrss in kilobytes, so the value is returned as it is.
    return usage.ru_maxrss;
}

} // namespace sumbrook::bench
