// A text file written from start to end: created anew, held so that others may read it but none
// may write it, filled through a 128-byte buffer, every line ended with CR LF.
#pragma once

#include "FileHandle.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace sumbrook {

class TTextFileWriter {
public:
    static constexpr std::size_t BufferSize = 128;

    // Opens or creates the file at path (bytes, as the file system holds them) and takes its
    // exclusive lock; only then is a regular file emptied, so a file held by another open keeps
    // its contents. A device such as /dev/full is written as it is. Throws EInOutError.
    explicit TTextFileWriter(const std::string& path);
    TTextFileWriter(const TTextFileWriter&) = delete;
    TTextFileWriter& operator=(const TTextFileWriter&) = delete;
    // Hands over what is still buffered and closes, ignoring failures: the error path of a run,
    // whose error is already on its way.
    ~TTextFileWriter();

    // Appends text to the buffer, handing the buffer to the file system each time it fills.
    void Write(std::string_view text);
    // Write(text) followed by CR LF.
    void WriteLine(std::string_view text);
    // Hands what is buffered to the file system now.
    void Flush();
    // Flushes and closes; the file is closed afterwards even when this throws.
    void Close();

    bool IsOpen() const noexcept { return m_file.IsOpen(); }

private:
    // Writes the buffer out whole and empties it; on failure its contents are dropped.
    void handOver();

    TFileHandle m_file;
    std::array<char, BufferSize> m_buffer{};
    std::size_t m_used = 0;
};

} // namespace sumbrook
