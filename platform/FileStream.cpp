#include "FileStream.h"

#include "InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {

TFileStream::TFileStream(const std::string& path) {
    struct stat status {};
    m_file = OpenLocked(path, O_RDONLY, 0, TLock::Exclusive, true, &status);
    m_size = static_cast<std::uint64_t>(status.st_size);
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
        m_capacity = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(m_size, std::uint64_t{1}, MaxReadAhead));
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
