#include "TextFileReader.h"

#include "InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {

namespace {

constexpr unsigned CtrlZ = 0x1A;
// How much of the text decides the line end, and how much of it StartHoldsNul looks at.
constexpr std::size_t ModeWindow = TTextFileReader::BufferSize;
constexpr std::size_t NulWindow = 4 * 1024;
// The largest UTF-8 text one buffer load of UTF-16 decodes to: three bytes for each unit, and one
// replacement character for a final odd byte.
constexpr std::size_t DecodedSize = TTextFileReader::BufferSize / 2 * 3 + 3;
constexpr char Replacement[] = "\xEF\xBF\xBD";

TFileHandle openList(const std::string& path) {
    try {
        TFileHandle file = OpenLocked(path, O_RDONLY, 0, TLock::Shared, false);
        struct stat status {};
        if (::fstat(file.Fd(), &status) != 0)
            throw EInOutError::FromErrno(errno);
        if (!S_ISREG(status.st_mode))
            throw ENotRegularFile(path);
        return file;
    } catch (const EInOutError&) {
        // A socket, and a device, FIFO or folder that cannot be opened or locked, fail before the
        // check above; they are refused for what they are, not for the open's failure.
        struct stat status {};
        if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0 &&
            !S_ISREG(status.st_mode))
            throw ENotRegularFile(path);
        throw;
    }
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// The UTF-8 size of the character a UTF-16 unit starts, counting a surrogate pair as two halves.
std::size_t utf8SizeOf(unsigned unit) {
    if (unit < 0x80)
        return 1;
    if (unit < 0x800 || isHighSurrogate(unit) || isLowSurrogate(unit))
        return 2;
    return 3;
}

} // namespace

TTextFileReader::TTextFileReader(const std::string& path, std::size_t lineLimit) try
    : m_path(path)
    , m_file(openList(path))
    , m_limit(lineLimit)
    , m_raw(std::make_unique_for_overwrite<unsigned char[]>(BufferSize)) {
    readStart();
} catch (EInOutError& error) {
    error.NamePath(path);
}

void TTextFileReader::Close() {
    NamingPath(m_path, [&] { m_file.Close(); });
}

bool TTextFileReader::ReadLine(std::string& line) {
    return NamingPath(m_path, [&] { return readLine(line); });
}

std::size_t TTextFileReader::readSome(unsigned char* into, std::size_t room) {
    ssize_t got;
    do
        got = ::read(m_file.Fd(), into, room);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw EInOutError::FromErrno(errno);
    return static_cast<std::size_t>(got);
}

std::size_t TTextFileReader::readAt(unsigned char* into, std::size_t room, off_t at) const {
    std::size_t done = 0;
    while (done < room) {
        const ssize_t got =
            ::pread(m_file.Fd(), into + done, room - done, at + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EInOutError::FromErrno(errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

unsigned TTextFileReader::unitAt(const unsigned char* bytes) const noexcept {
    switch (m_encoding) {
    case TEncoding::Utf8:
        break;
    case TEncoding::Utf16Le:
        return bytes[0] | unsigned{bytes[1]} << 8;
    case TEncoding::Utf16Be:
        return unsigned{bytes[0]} << 8 | bytes[1];
    }
    return bytes[0];
}

bool TTextFileReader::followsEndMark(unsigned unit) const noexcept {
    return unit == CtrlZ || unit == '\r' || unit == '\n' || (unit == 0 && m_lineEnd == '\0');
}

void TTextFileReader::readStart() {
    // Read where they lie, so the reads of the lines start afresh after the byte-order mark.
    unsigned char* const bytes = m_raw.get();
    const std::size_t head = readAt(bytes, 3, 0);
    if (head == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        m_textStart = 3;
    } else if (head >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        m_encoding = TEncoding::Utf16Le;
        m_textStart = 2;
    } else if (head >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        m_encoding = TEncoding::Utf16Be;
        m_textStart = 2;
    }
    if (m_encoding != TEncoding::Utf8) {
        m_decoded = std::make_unique_for_overwrite<char[]>(DecodedSize);
        m_malformedAt.reserve(BufferSize / 2 + 1);
    }

    // The first line ends at a NUL if one comes before any LF; a CR ends lines if it comes and
    // no LF does. Text sizes are counted as decoded, a half of a surrogate pair as two bytes.
    const std::size_t unit = unitSize();
    std::size_t seen = 0;
    bool nulFirst = false;
    bool lf = false;
    bool cr = false;
    for (off_t at = m_textStart; seen < ModeWindow && !((lf || nulFirst) && seen >= NulWindow);) {
        const std::size_t got = readAt(bytes, BufferSize, at);
        const std::size_t whole = got - got % unit;
        if (whole == 0)
            break;
        for (std::size_t i = 0; i < whole && seen < ModeWindow; i += unit) {
            const unsigned current = unitAt(bytes + i);
            if (current == 0) {
                nulFirst = nulFirst || !lf;
                m_startHoldsNul = m_startHoldsNul || seen < NulWindow;
            } else if (current == '\n') {
                lf = true;
            } else if (current == '\r') {
                cr = true;
            }
            seen += m_encoding == TEncoding::Utf8 ? 1 : utf8SizeOf(current);
        }
        at += static_cast<off_t>(whole);
    }
    m_lineEnd = nulFirst ? '\0' : cr && !lf ? '\r' : '\n';

    if (m_textStart != 0 && ::lseek(m_file.Fd(), m_textStart, SEEK_SET) < 0)
        throw EInOutError::FromErrno(errno);
    m_nextRead = m_textStart;
}

void TTextFileReader::Rewind() {
    NamingPath(m_path, [&] { rewind(); });
}

void TTextFileReader::rewind() {
    if (::lseek(m_file.Fd(), m_textStart, SEEK_SET) < 0)
        throw EInOutError::FromErrno(errno);
    m_nextRead = m_textStart;
    m_rawOffset = m_textStart;
    m_carried = 0;
    m_malformedAt.clear();
    m_nextMalformed = 0;
    m_unmarkedAt = -1;
    m_begin = m_end = 0;
    m_ended = false;
    m_cut = false;
    m_malformed = false;
}

off_t TTextFileReader::firstUnmarkedUnit(off_t at, const unsigned char* bytes, std::size_t size) {
    const std::size_t unit = unitSize();
    const std::size_t held = size - size % unit;
    for (std::size_t i = 0; i < held; i += unit)
        if (!followsEndMark(unitAt(bytes + i)))
            return at + static_cast<off_t>(i);
    at += static_cast<off_t>(held);
    if (!m_ahead)
        m_ahead = std::make_unique_for_overwrite<unsigned char[]>(BufferSize);
    for (;;) {
        const std::size_t got = readAt(m_ahead.get(), BufferSize, at);
        const std::size_t whole = got - got % unit;
        for (std::size_t i = 0; i < whole; i += unit)
            if (!followsEndMark(unitAt(m_ahead.get() + i)))
                return at + static_cast<off_t>(i);
        // A short read is the end of the file; a byte left over is a final odd byte.
        if (whole != got)
            return at + static_cast<off_t>(whole);
        if (got < BufferSize)
            return -1;
        at += static_cast<off_t>(got);
    }
}

bool TTextFileReader::isEndMark(off_t after, const unsigned char* held, std::size_t heldSize) {
    // Ctrl-Zs are met in file order, so one found before a unit known to end a run of them is no
    // mark, and a run of many costs one look ahead.
    if (m_unmarkedAt >= after)
        return false;
    m_unmarkedAt = firstUnmarkedUnit(after, held, heldSize);
    return m_unmarkedAt < 0;
}

bool TTextFileReader::fill() {
    if (m_ended)
        return false;
    return m_encoding == TEncoding::Utf8 ? fillUtf8() : fillUtf16();
}

bool TTextFileReader::fillUtf8() {
    unsigned char* const raw = m_raw.get();
    m_rawOffset = m_nextRead;
    const std::size_t got = readSome(raw, BufferSize);
    m_nextRead += static_cast<off_t>(got);
    m_text = reinterpret_cast<const char*>(raw);
    m_begin = 0;
    m_end = got;
    m_ended = got == 0;
    for (std::size_t from = 0; from < got;) {
        const void* const found = std::memchr(raw + from, CtrlZ, got - from);
        if (found == nullptr)
            break;
        const auto after =
            static_cast<std::size_t>(static_cast<const unsigned char*>(found) - raw) + 1;
        if (isEndMark(m_rawOffset + static_cast<off_t>(after), raw + after, got - after)) {
            m_end = after - 1;
            m_ended = true;
            break;
        }
        from = after;
    }
    return m_end != 0;
}

bool TTextFileReader::fillUtf16() {
    unsigned char* const raw = m_raw.get();
    char* const out = m_decoded.get();
    m_text = out;
    m_begin = 0;
    m_end = 0;
    m_malformedAt.clear();
    m_nextMalformed = 0;
    // Until some text comes: a load can end in the middle of a surrogate pair, held back whole.
    while (m_end == 0 && !m_ended) {
        m_rawOffset = m_nextRead - static_cast<off_t>(m_carried);
        const std::size_t got = readSome(raw + m_carried, BufferSize - m_carried);
        m_nextRead += static_cast<off_t>(got);
        const std::size_t size = m_carried + got;
        const bool last = got == 0;
        std::size_t in = 0;
        std::size_t o = 0;
        auto malformed = [&] {
            m_malformedAt.push_back(o);
            std::memcpy(out + o, Replacement, 3);
            o += 3;
        };
        while (in + 2 <= size) {
            const unsigned unit = unitAt(raw + in);
            if (unit < 0x80) {
                if (unit == CtrlZ && isEndMark(m_rawOffset + static_cast<off_t>(in + 2),
                                               raw + in + 2, size - in - 2)) {
                    m_ended = true;
                    break;
                }
                out[o++] = static_cast<char>(unit);
                in += 2;
            } else if (unit < 0x800) {
                out[o++] = static_cast<char>(0xC0 | unit >> 6);
                out[o++] = static_cast<char>(0x80 | (unit & 0x3F));
                in += 2;
            } else if (isHighSurrogate(unit)) {
                if (in + 4 > size && !last)
                    break; // its partner comes with the next load
                const unsigned low = in + 4 <= size ? unitAt(raw + in + 2) : 0;
                if (isLowSurrogate(low)) {
                    const unsigned code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    out[o++] = static_cast<char>(0xF0 | code >> 18);
                    out[o++] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
                    out[o++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
                    out[o++] = static_cast<char>(0x80 | (code & 0x3F));
                    in += 4;
                } else {
                    malformed();
                    in += 2;
                }
            } else if (isLowSurrogate(unit)) {
                malformed();
                in += 2;
            } else {
                out[o++] = static_cast<char>(0xE0 | unit >> 12);
                out[o++] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                out[o++] = static_cast<char>(0x80 | (unit & 0x3F));
                in += 2;
            }
        }
        if (last && !m_ended && in < size)
            malformed(); // a final odd byte
        m_ended = m_ended || last;
        m_carried = m_ended ? 0 : size - in;
        std::memmove(raw, raw + in, m_carried);
        m_end = o;
    }
    return m_end != 0;
}

void TTextFileReader::append(std::string& line, const char* bytes, std::size_t size) {
    const std::size_t room = m_limit - line.size();
    if (size > room)
        m_cut = true;
    line.append(bytes, std::min(size, room));
}

bool TTextFileReader::readLine(std::string& line) {
    line.clear();
    m_cut = false;
    m_malformed = false;
    // A line exists once any byte of it has been taken, a dropped CR included.
    bool started = false;
    // CRs at the end of what was taken so far: dropped if the line ends after them, kept if more
    // of the line follows. Counted, not held, however many there are.
    std::size_t pendingCrs = 0;
    const bool dropsCrs = m_lineEnd == '\n';
    while (m_begin < m_end || fill()) {
        started = true;
        const char* const begin = m_text + m_begin;
        const char* const end = m_text + m_end;
        const char* stop = static_cast<const char*>(
            std::memchr(begin, m_lineEnd, static_cast<std::size_t>(end - begin)));
        if (stop == nullptr)
            stop = end;
        const auto stopAt = static_cast<std::size_t>(stop - m_text);
        for (; m_nextMalformed < m_malformedAt.size() && m_malformedAt[m_nextMalformed] < stopAt;
             ++m_nextMalformed)
            m_malformed = true;

        const char* kept = stop;
        if (dropsCrs)
            while (kept != begin && kept[-1] == '\r')
                --kept;
        if (kept != begin) {
            if (pendingCrs > 0) {
                const std::size_t room = m_limit - line.size();
                if (pendingCrs > room)
                    m_cut = true;
                line.append(std::min(pendingCrs, room), '\r');
                pendingCrs = 0;
            }
            append(line, begin, static_cast<std::size_t>(kept - begin));
        }
        pendingCrs += static_cast<std::size_t>(stop - kept);
        if (stop == end) {
            m_begin = m_end;
            continue;
        }
        m_begin = stopAt + 1;
        return true;
    }
    return started;
}

} // namespace sumbrook
