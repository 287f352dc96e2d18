// Symbolic links planted by another user, for the tests of the writers that must not follow
// them: the kernel's fs.protected_symlinks held at a chosen value for a test, and a link made by
// the unprivileged user 65534.
#pragma once

#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace sumbrook::test {

// Holds fs.protected_symlinks at value while it lives, then puts back the value it found. An
// exclusive lock on the setting, held as long, keeps tests that run at once from mixing their
// changes up. Problem() says why the setting could not be held (not root, a read-only /proc),
// and is empty when it is.
class ProtectedSymlinks {
public:
    explicit ProtectedSymlinks(char value) {
        m_fd = ::open(Setting, O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            m_problem = std::string("cannot open ") + Setting + ": " + std::strerror(errno);
            return;
        }
        if (::flock(m_fd, LOCK_EX) != 0 || ::pread(m_fd, &m_old, 1, 0) != 1) {
            m_problem = std::string("cannot read ") + Setting + ": " + std::strerror(errno);
            return;
        }
        m_readOld = true;
        if (!put(value) || !holds(value))
            m_problem =
                std::string("cannot set ") + Setting + " to " + value + ": " + std::strerror(errno);
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
    ~ProtectedSymlinks() {
        if (m_readOld)
            put(m_old);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    const std::string& Problem() const { return m_problem; }

private:
    static constexpr const char* Setting = "/proc/sys/fs/protected_symlinks";

    bool put(char value) const {
        const char line[] = {value, '\n'};
        return ::pwrite(m_fd, line, sizeof line, 0) == static_cast<ssize_t>(sizeof line);
    }
    bool holds(char value) const {
        char now = 0;
        return ::pread(m_fd, &now, 1, 0) == 1 && now == value;
    }

    int m_fd = -1;
    char m_old = 0;
    bool m_readOld = false;
    std::string m_problem;
};

// The unprivileged user the planted links belong to.
inline constexpr uid_t Planter = 65534;

// Makes, as the user Planter, a symbolic link at link that points at target; false when it
// could not be made.
inline bool PlantLink(const std::string& target, const std::string& link) {
    return RunUnprivileged([&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }) ==
           0;
}

} // namespace sumbrook::test
