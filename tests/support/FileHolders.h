// Holding a test's file as others would: without root's right to read whatever the mode says,
// and under another process's writer lock.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook::test {

// Root reads a file whatever its mode. Without these two capabilities the thread that makes
// this, and every thread it starts meanwhile, meets a mode of 000 as anyone else does.
class WithoutReadOverride {
public:
    WithoutReadOverride() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            throw std::runtime_error("capget failed");
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, m_saved, sizeof lowered);
        lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &m_header, lowered) != 0)
            throw std::runtime_error("capset failed");
    }
    ~WithoutReadOverride() { ::syscall(SYS_capset, &m_header, m_saved); }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

// flock(1) holding a writer's lock on the file until the object goes.
class HeldByAnotherProcess {
public:
    explicit HeldByAnotherProcess(const std::string& path) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        std::string file = path;
        char flock[] = "flock", exclusive[] = "-x", sh[] = "sh", c[] = "-c",
             script[] = "echo held && exec cat >/dev/null";
        char* argv[] = {flock, exclusive, file.data(), sh, c, script, nullptr};
        const int spawned = ::posix_spawnp(&m_child, flock, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_release = toChild[1];
        char said[5] = {};
        const bool held = spawned == 0 && ::read(fromChild[0], said, sizeof said) == 5 &&
                          std::memcmp(said, "held\n", 5) == 0;
        ::close(fromChild[0]);
        if (!held) {
            release();
            throw std::runtime_error("flock could not take the lock on " + path);
        }
    }
    ~HeldByAnotherProcess() { release(); }
    HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
    HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;

private:
    void release() {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        int status;
        if (m_child > 0)
            ::waitpid(m_child, &status, 0);
        m_child = -1;
    }

    pid_t m_child = -1;
    int m_release = -1;
};

} // namespace sumbrook::test
