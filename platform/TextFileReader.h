// A text file read line by line: LF or CR LF ends a line, any other CR is dropped, a Ctrl-Z byte
// ends the file. Each line is kept up to a limit, so a line of any length costs bounded memory.
#pragma once

#include "FileHandle.h"

#include <cstddef>
#include <memory>
#include <string>

namespace sumbrook {

class TTextFileReader {
public:
    // Room for a list entry's 34 leading columns and a path beyond the file system's limit of
    // 4096 bytes, so that a path cut here is known to be too long.
    static constexpr std::size_t DefaultLineLimit = 8192;
    static constexpr std::size_t BufferSize = 64 * 1024;

    // Opens the file at path (bytes) for reading and takes its shared lock: other readers may
    // hold it meanwhile, a writer or an exclusive open may not. Throws EInOutError.
    explicit TTextFileReader(const std::string& path, std::size_t lineLimit = DefaultLineLimit);
    TTextFileReader(const TTextFileReader&) = delete;
    TTextFileReader& operator=(const TTextFileReader&) = delete;

    // Reads the next line into line, without its terminator; false at the end of the file (a
    // terminator at the very end starts no further line). Bytes beyond the limit are read and
    // dropped. Throws EInOutError when a read fails.
    bool ReadLine(std::string& line);
    // Whether the line last read was longer than the limit and so was cut there.
    bool LineWasCut() const noexcept { return m_cut; }

    // Closes now and reports the close's failure; the destructor closes otherwise.
    void Close() { m_file.Close(); }

private:
    // Refills the buffer; false at the end of the file.
    bool fill();

    TFileHandle m_file;
    std::size_t m_limit;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
    bool m_cut = false;
};

} // namespace sumbrook
