#include "TextFileReader.h"

#include "InOutError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sumbrook {

namespace {

constexpr char CtrlZ = '\x1A';

} // namespace

TTextFileReader::TTextFileReader(const std::string& path, std::size_t lineLimit)
    : m_file(OpenLocked(path, O_RDONLY, 0, TLock::Shared, false))
    , m_limit(lineLimit)
    , m_buffer(std::make_unique_for_overwrite<char[]>(BufferSize)) {}

bool TTextFileReader::fill() {
    if (m_ended)
        return false;
    ssize_t got;
    do
        got = ::read(m_file.Fd(), m_buffer.get(), BufferSize);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw EInOutError::FromErrno(errno);
    m_begin = 0;
    m_end = static_cast<std::size_t>(got);
    m_ended = got == 0;
    return !m_ended;
}

bool TTextFileReader::ReadLine(std::string& line) {
    line.clear();
    m_cut = false;
    // A line exists once any byte of it has been taken, a dropped CR included.
    bool started = false;
    while (m_begin < m_end || fill()) {
        const char* const begin = m_buffer.get() + m_begin;
        const char* const end = m_buffer.get() + m_end;
        const char* const stop =
            std::find_if(begin, end, [](char byte) { return byte == '\n' || byte == CtrlZ; });
        if (stop != begin)
            started = true;
        // Every CR before the line's end is dropped: the one of a CR LF and any lone one alike.
        for (const char* piece = begin; piece != stop;) {
            const char* const cr = std::find(piece, stop, '\r');
            const auto length = static_cast<std::size_t>(cr - piece);
            const std::size_t room = m_limit - line.size();
            if (length > room)
                m_cut = true;
            line.append(piece, std::min(length, room));
            piece = cr == stop ? stop : cr + 1;
        }
        if (stop == end) {
            m_begin = m_end;
            continue;
        }
        if (*stop == CtrlZ) {
            // Nothing after it is read.
            m_ended = true;
            m_begin = m_end;
            return started;
        }
        m_begin = static_cast<std::size_t>(stop + 1 - m_buffer.get());
        return true;
    }
    return started;
}

} // namespace sumbrook
