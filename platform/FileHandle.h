// An owned file descriptor, and opening a file under an advisory lock taken without waiting.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace sumbrook {

class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) noexcept
        : m_fd(fd) {}
    TFileHandle(TFileHandle&& other) noexcept
        : m_fd(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle();

    int Fd() const noexcept { return m_fd; }
    bool IsOpen() const noexcept { return m_fd >= 0; }
    int Release() noexcept;

    // Closes now and reports the close's failure as an EInOutError.
    void Close();

private:
    int m_fd = -1;
};

enum class TLock { Shared, Exclusive };

// Opens path with the open(2) flags given and takes the lock without waiting. A lock held by
// another open is the sharing violation; a file system without lock support is opened unlocked.
// Only regular files are accepted when requireRegular is set (a FIFO or a device is refused before
// anything blocks on it); the file's status is then stored in *status when given. Paths are
// bytes; one holding a NUL names no file. Throws EInOutError.
TFileHandle OpenLocked(const std::string& path, int flags, mode_t mode, TLock lock,
                       bool requireRegular, struct stat* status = nullptr);
// As OpenLocked, with a relative path looked up in the folder open as the descriptor folder
// (AT_FDCWD for the current folder), so its length is not added to the folder's.
TFileHandle OpenLockedAt(int folder, const std::string& path, int flags, mode_t mode, TLock lock,
                         bool requireRegular, struct stat* status = nullptr);

} // namespace sumbrook
