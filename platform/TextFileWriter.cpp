#include "TextFileWriter.h"

#include "InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sumbrook {

namespace {

// The code of a text file used after it was closed.
constexpr int FileNotOpen = 103;

} // namespace

TTextFileWriter::TTextFileWriter(const std::string& path)
    : m_file(OpenLocked(path, O_WRONLY | O_CREAT, 0666, TLock::Exclusive, false)) {
    // Opened without blocking; writes block as usual, so a pipe slow to drain is no error.
    const int flags = ::fcntl(m_file.Fd(), F_GETFL);
    if (flags < 0 || ::fcntl(m_file.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EInOutError::FromErrno(errno);

    struct stat status {};
    if (::fstat(m_file.Fd(), &status) != 0)
        throw EInOutError::FromErrno(errno);
    if (S_ISREG(status.st_mode) && ::ftruncate(m_file.Fd(), 0) != 0)
        throw EInOutError::FromErrno(errno);
}

TTextFileWriter::~TTextFileWriter() {
    if (!m_file.IsOpen())
        return;
    try {
        handOver();
    } catch (...) {
    }
}

void TTextFileWriter::Write(std::string_view text) {
    if (!m_file.IsOpen())
        throw EInOutError(FileNotOpen);
    while (!text.empty()) {
        const std::size_t take = std::min(text.size(), BufferSize - m_used);
        std::memcpy(m_buffer.data() + m_used, text.data(), take);
        m_used += take;
        text.remove_prefix(take);
        if (m_used == BufferSize)
            handOver();
    }
}

void TTextFileWriter::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TTextFileWriter::Flush() {
    if (!m_file.IsOpen())
        throw EInOutError(FileNotOpen);
    handOver();
}

void TTextFileWriter::Close() {
    if (!m_file.IsOpen())
        return;
    try {
        handOver();
    } catch (...) {
        TFileHandle closing(m_file.Release());
        throw;
    }
    m_file.Close();
}

void TTextFileWriter::handOver() {
    const std::size_t count = std::exchange(m_used, 0);
    for (std::size_t done = 0; done < count;) {
        const ssize_t written = ::write(m_file.Fd(), m_buffer.data() + done, count - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw EInOutError::FromErrno(errno);
        // A write that takes nothing makes no progress: the device has no room.
        if (written == 0)
            throw EInOutError(ioerror::DiskFull);
        done += static_cast<std::size_t>(written);
    }
}

} // namespace sumbrook
