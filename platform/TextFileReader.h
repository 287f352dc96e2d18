// A checksum list read line by line, whatever system wrote it.
//
// A line ends at LF; the CRs right before an LF, and those at the very end of the text, are
// dropped, any other CR is a byte of the line. A Ctrl-Z (0x1A) followed by nothing but Ctrl-Z,
// CR, LF and line-end bytes up to the end of the file is the old end-of-file mark, and the text
// ends there; any other Ctrl-Z is a byte of its line. A UTF-8 byte-order mark is skipped; a file
// that starts with a UTF-16 byte-order mark (either byte order) is decoded and its lines handed on
// as UTF-8, a line holding a unit that cannot be decoded being marked malformed.
//
// The line end is decided once, on the first 64 KiB of the text: a NUL before any LF makes NUL the
// line end (lists written with -z; LF and CR are then bytes of a line), else a CR without any LF
// makes CR the line end (old Mac lists), else LF and CR LF end lines as above.
//
// Each line is kept up to a limit, so a line of any length costs bounded memory, and so does the
// look ahead past a Ctrl-Z: it reads the file where it lies instead of holding what follows.
#pragma once

#include "FileHandle.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sumbrook {

// A path that names a device, a FIFO, a socket or a folder rather than a file.
class ENotRegularFile : public std::runtime_error {
public:
    explicit ENotRegularFile(const std::string& path)
        : std::runtime_error("Not a regular file: " + path) {}
};

class TTextFileReader {
public:
    // Room for a list entry's 34 leading columns and a path beyond the file system's limit of
    // 4096 bytes, so that a path cut here is known to be too long.
    static constexpr std::size_t DefaultLineLimit = 8192;
    static constexpr std::size_t BufferSize = 64 * 1024;

    // Opens the file at path (bytes) for reading and takes its shared lock: other readers may
    // hold it meanwhile, a writer or an exclusive open may not. Reads the start of the file to
    // learn its encoding and line end. Throws ENotRegularFile, before anything is read, when the
    // path names no regular file; EInOutError for the other failures. Every EInOutError of the
    // reader names path (EInOutError::Path).
    explicit TTextFileReader(const std::string& path, std::size_t lineLimit = DefaultLineLimit);
    TTextFileReader(const TTextFileReader&) = delete;
    TTextFileReader& operator=(const TTextFileReader&) = delete;

    // Reads the next line into line, without its terminator; false at the end of the text (a
    // terminator at the very end starts no further line). Bytes beyond the limit are read and
    // dropped. Throws EInOutError when a read fails.
    bool ReadLine(std::string& line);
    // Whether the line last read was longer than the limit and so was cut there.
    bool LineWasCut() const noexcept { return m_cut; }
    // Whether the line last read held a UTF-16 unit that decodes to no character (an unpaired
    // surrogate or a final odd byte); its text then holds U+FFFD in that place.
    bool LineIsMalformed() const noexcept { return m_malformed; }

    // Whether the first 4 KiB of the text hold a NUL byte, as a picture or a program does and a
    // list rarely.
    bool StartHoldsNul() const noexcept { return m_startHoldsNul; }

    // Starts over at the first line, with the encoding and line end already decided.
    void Rewind();

    // Closes now and reports the close's failure; the destructor closes otherwise.
    void Close();

private:
    enum class TEncoding { Utf8, Utf16Le, Utf16Be };

    // ReadLine and Rewind, their errors not yet naming the path.
    bool readLine(std::string& line);
    void rewind();
    // Learns the encoding from the byte-order mark and decides the line end.
    void readStart();
    // Refills the text from the file; false at the end of the text.
    bool fill();
    bool fillUtf8();
    bool fillUtf16();
    // Whether a Ctrl-Z whose unit ends at the file offset after is the end-of-file mark. The
    // bytes from there that are in the buffer are held; the rest is read where it lies.
    bool isEndMark(off_t after, const unsigned char* held, std::size_t heldSize);
    // The offset of the first unit at or after `at` that may not follow an end mark, or -1.
    off_t firstUnmarkedUnit(off_t at, const unsigned char* bytes, std::size_t size);
    unsigned unitAt(const unsigned char* bytes) const noexcept;
    std::size_t unitSize() const noexcept { return m_encoding == TEncoding::Utf8 ? 1 : 2; }
    bool followsEndMark(unsigned unit) const noexcept;
    std::size_t readSome(unsigned char* into, std::size_t room);
    std::size_t readAt(unsigned char* into, std::size_t room, off_t at) const;
    void append(std::string& line, const char* bytes, std::size_t size);

    std::string m_path; // as given, for the errors
    TFileHandle m_file;
    std::size_t m_limit;
    TEncoding m_encoding = TEncoding::Utf8;
    off_t m_textStart = 0; // the file offset after the byte-order mark
    char m_lineEnd = '\n';
    bool m_startHoldsNul = false;

    // The bytes as read; for UTF-8 they are the text itself.
    std::unique_ptr<unsigned char[]> m_raw;
    off_t m_rawOffset = 0;     // the file offset of m_raw[0]
    off_t m_nextRead = 0;      // the file offset the next read starts at
    std::size_t m_carried = 0; // bytes of an incomplete UTF-16 character kept for the next read
    // UTF-16 decoded, and the places in it of units that decoded to no character.
    std::unique_ptr<char[]> m_decoded;
    std::vector<std::size_t> m_malformedAt;
    std::size_t m_nextMalformed = 0;
    // Scratch room of the look ahead past a Ctrl-Z, taken when first needed.
    std::unique_ptr<unsigned char[]> m_ahead;
    // The first unit found that may not follow an end mark; every unit between the Ctrl-Z that
    // started the search and it may, so a later Ctrl-Z before it is no mark either.
    off_t m_unmarkedAt = -1;

    const char* m_text = nullptr;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
    bool m_cut = false;
    bool m_malformed = false;
};

} // namespace sumbrook
