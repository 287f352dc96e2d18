/*
 * Helpers the tests share for work on the real system: a temporary folder removed with all it
 * holds, whole-file reads and writes, seeded bytes, and running outside programs or test work in
 * child processes. RunCommand spawns a program with its output and error fed into pipes, reads
 * both pipes until each closes, then reaps the child. RunInChild forks and turns the work's return
 * value into the child's exit status, and RunUnprivileged wraps it after dropping to user and
 * group 65534. OpenForReading and Md5sumOf go through RunCommand, so they need chmod and md5sum on
 * PATH.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The environment of this process, which RunCommand copies before it adds its own entries.
extern char** environ;

namespace sumbrook::test {

TempFolder::TempFolder()
    : m_dir(QStringLiteral("/tmp/sumbrook-test-XXXXXX")) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    // Auto-removal is off, so QTemporaryDir does no removal of its own and the destructor's nftw
    // walk is the only one.
    m_dir.setAutoRemove(false);
    // Kept as a byte string for the POSIX calls in the destructor and for File().
    m_path = m_dir.path().toStdString();
}

TempFolder::~TempFolder() {
    // Depth first, without following links; a test may have left a folder without write
    // permission, which root removes all the same.
    ::nftw(
        m_path.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            ::remove(path);
            // The nftw argument 16 caps how many folders it keeps open at once while it walks.
            return 0; // go on with the rest whatever happened here
        },
        16, FTW_DEPTH | FTW_PHYS);
}

std::string TempFolder::File(const std::string& name) const {
    return m_path + "/" + name;
}

// Creates or truncates the file and writes the bytes exactly. A short write throws, and so does a
// failed close, since buffered data may fail to reach the file only at close.
void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

// Reads in binary mode, 64 KiB at a time, so zero bytes and CRs stay as they are.
std::string ReadFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// Each byte is the low 8 bits of one Mersenne Twister draw, so the same count and seed always give
// the same bytes. A longer count starts with the bytes of a shorter one.
std::string PseudoRandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// getline splits at '\n'. For example "a\nb\n" and "a\nb" both give {"a", "b"}, "\n\n" gives two
// empty lines, and "" gives none.
std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of any program spawned now or later. The dup2 actions
    // still give the child its copies, because dup2 clears that flag on the new descriptor.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    // The entries given replace inherited ones of the same name.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        // For example, "PATH=/x" in environment drops the inherited PATH entry, and the given
        // entry is appended after the loop.
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [&](auto& e) { return nameOf(e) == nameOf(inherited); });
        if (!replaced)
            envStrings.push_back(inherited);
    }
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    // The char pointers point into envStrings and argStrings, which must not change or grow until
    // posix_spawnp has returned.
    std::vector<char*> envp, args;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // argv is copied because posix_spawnp takes pointers to non-const char, which const strings
    // cannot give.
    std::vector<std::string> argStrings = argv;
    for (std::string& arg : argStrings)
        args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // The child reads end of file from stdin instead of waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    // posix_spawnp reports its failure by the return value, not by errno, and then leaves child
    // unset.
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    CommandResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // open counts pipes still to read. A pipe leaves when read returns 0 (end of file) or -1; its
    // fd becomes -1, which poll ignores.
    int open = 2;
    // Both pipes are drained together, so a child that fills one pipe cannot stall while the other
    // is being read.
    while (open > 0) {
        // EINTR only makes the loop poll again. Any other poll failure stops reading and keeps
        // what was collected.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Once the child closes its end, POLLHUP also sets revents, and the read that follows
            // returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Retries only when a signal interrupted the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Keeps only the lowest-numbered processor in the current mask: an allowed set {2, 5, 7} becomes
// {2}.
bool KeepToOneProcessor() {
    cpu_set_t all;
    CPU_ZERO(&all);
    // pid 0 means the calling thread.
    if (::sched_getaffinity(0, sizeof all, &all) != 0)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

// Only the low 8 bits of work's result reach the parent, so a result of 256 reads as 0. The child
// leaves by _exit, which runs no atexit handlers or static destructors and flushes no stdio
// buffers copied from the parent.
int RunInChild(const std::function<int()>& work, unsigned timeoutSeconds) {
    const pid_t child = ::fork();
    if (child < 0)
        return 255;
    if (child == 0) {
        // When the alarm goes off, SIGALRM's default action ends the child, which reads as 128 +
        // 14 = 142.
        if (timeoutSeconds > 0)
            ::alarm(timeoutSeconds);
        // Stays 254 when work throws anything, since the catch swallows the exception.
        int result = 254;
        try {
            result = work();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Drops supplementary groups, then the group, then the user. The user goes last, because once it
// is no longer root the group calls would be refused.
int RunUnprivileged(const std::function<int()>& work) {
    return RunInChild([&] {
        const gid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            return 255;
        return work();
    });
}

// A folder that cannot be opened gives an empty set, not an error.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// "go+rX" gives group and others read on everything, and execute only on folders and on files that
// someone may already execute, so folders can be entered.
void OpenForReading(const std::string& folder) {
    const CommandResult result = RunCommand({"chmod", "-R", "go+rX", folder});
    if (result.exitCode != 0)
        throw std::runtime_error("chmod failed: " + result.err);
}

// md5sum prints 32 hex digits before the name. "--" keeps a path that starts with '-' from being
// read as an option.
std::string Md5sumOf(const std::string& path) {
    const CommandResult result = RunCommand({"md5sum", "--", path});
    if (result.exitCode != 0 || result.out.size() < 32)
        throw std::runtime_error("md5sum failed on " + path + ": " + result.err);
    return result.out.substr(0, 32);
}

// Goes by the kind's numeric value: 1, 2 and 4 are single names, 3 is spelled "method|get", and
// any other value, such as 5, comes out as "kind 5".
std::string KindName(TCallKind kind) {
    switch (static_cast<unsigned>(kind)) {
    case 1:
        return "method";
    case 2:
        return "get";
    case 3:
        return "method|get";
    case 4:
        return "put";
    }
    return "kind " + std::to_string(static_cast<unsigned>(kind));
}

} // namespace sumbrook::test
