/*
 * TFileHandle owns one descriptor, is move-only and closes the descriptor when destroyed. The file
 * also opens files with openat under a flock taken without waiting. OpenLocked is OpenLockedAt
 * relative to the current folder. The descriptor sits in a TFileHandle from the moment it opens,
 * so each throw after that closes it.
 */
#include "FileHandle.h"

#include "InOutError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sumbrook {

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        // The old descriptor moves into a temporary whose destructor closes it once other's is
        // taken. A close failure here is dropped, unlike in Close.
        TFileHandle old(std::exchange(m_fd, other.Release()));
    }
    return *this;
}

TFileHandle::~TFileHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int TFileHandle::Release() noexcept {
    return std::exchange(m_fd, -1);
}

void TFileHandle::Close() {
    if (m_fd < 0)
        return;
    // The descriptor is gone after close(2) whatever it returns; EINTR must not be retried.
    if (::close(Release()) != 0 && errno != EINTR)
        throw EInOutError::FromErrno(errno);
}

TFileHandle OpenLocked(const std::string& path, int flags, mode_t mode, TLock lock,
                       bool requireRegular, struct stat* status) {
    return OpenLockedAt(AT_FDCWD, path, flags, mode, lock, requireRegular, status);
}

TFileHandle OpenLockedAt(int folder, const std::string& path, int flags, mode_t mode, TLock lock,
                         bool requireRegular, struct stat* status) {
    // A NUL would end the C string early and open a shorter, different path.
    if (path.find('\0') != std::string::npos)
        throw EInOutError(ioerror::InvalidFilename);

    // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; for a regular file it has
    // no effect on reads.
    TFileHandle file(
        ::openat(folder, path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
    if (!file.IsOpen())
        throw EInOutError::FromErrno(errno);

    if (requireRegular) {
        struct stat own {};
        // One fstat serves both the check and the caller: it fills the caller's buffer when one is
        // given, else a local one.
        struct stat& checked = status ? *status : own;
        if (::fstat(file.Fd(), &checked) != 0)
            throw EInOutError::FromErrno(errno);
        if (!S_ISREG(checked.st_mode))
            throw EInOutError(ioerror::AccessDenied);
    }

    // With LOCK_NB, a lock held elsewhere fails with EWOULDBLOCK, which FromErrno maps to the
    // sharing violation, instead of waiting.
    const int operation = (lock == TLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    do
        result = ::flock(file.Fd(), operation);
    while (result != 0 && errno == EINTR);
    // These errors mean the lock could not be taken at all, so the file is returned unlocked. Any
    // other failure, EWOULDBLOCK included, throws and closes the file.
    if (result != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EBADF && errno != EINVAL)
        throw EInOutError::FromErrno(errno);
    return file;
}

} // namespace sumbrook
