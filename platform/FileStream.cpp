#include "FileStream.h"

#include "InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace sumbrook {

namespace {

constexpr unsigned long ConfigFsMagic = 0x62656570;

} // namespace

bool IsPseudoFileSystem(int fd) {
    struct statfs volume {};
    if (::fstatfs(fd, &volume) != 0)
        return false;
    switch (static_cast<unsigned long>(volume.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case ConfigFsMagic:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
        return true;
    default:
        return false;
    }
}

TFileStream::TFileStream(const std::string& path)
    : TFileStream(AT_FDCWD, path) {}

TFileStream::TFileStream(int folder, const std::string& path) {
    struct stat status {};
    // Shared: other readers (a second verification, anyone's "flock -s") never stop a digest;
    // a writer holding the exclusive lock (a list being written) does.
    m_file = OpenLockedAt(folder, path, O_RDONLY, 0, TLock::Shared, true, &status);
    m_size = static_cast<std::uint64_t>(status.st_size);
    m_readsToEnd = m_size == 0 || IsPseudoFileSystem(m_file.Fd());
    // A file that fits the read-ahead buffer is read in one call; only larger ones gain from
    // the kernel reading further ahead.
    if (m_size > MaxReadAhead)
        ::posix_fadvise(m_file.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

long TFileStream::readFile(void* target, std::uint32_t count) {
    ssize_t result;
    do
        result = ::read(m_file.Fd(), target, count);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        m_failed = true;
    return static_cast<long>(result);
}

std::uint32_t TFileStream::Read(void* buffer, std::uint32_t count) {
    if (m_failed)
        return 0;
    if (!m_buffer) {
        // Sized to the file, so a small file costs one read of its own size.
        // A file read to its end has no size to go by.
        m_capacity = m_readsToEnd ? MaxReadAhead
                                  : static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
                                        m_size, std::uint64_t{1}, MaxReadAhead));
        m_buffer = std::make_unique_for_overwrite<unsigned char[]>(m_capacity);
    }

    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        if (m_begin < m_end) {
            const std::uint32_t take = std::min(m_end - m_begin, count - done);
            std::memcpy(out + done, m_buffer.get() + m_begin, take);
            m_begin += take;
            done += take;
            continue;
        }
        long got;
        if (count - done >= m_capacity) {
            got = readFile(out + done, count - done);
            if (got > 0)
                done += static_cast<std::uint32_t>(got);
        } else {
            got = readFile(m_buffer.get(), m_capacity);
            m_begin = 0;
            m_end = got > 0 ? static_cast<std::uint32_t>(got) : 0;
        }
        if (got < 0)
            return 0;
        if (got == 0)
            break;
    }
    return done;
}

} // namespace sumbrook
