// An existing file opened for reading, shared with other readers but not with a writer, read
// through a large read-ahead buffer.
#pragma once

#include "FileHandle.h"
#include "ReadStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sumbrook {

// Whether the open file lies on one of the file systems whose files the kernel makes up as they
// are read (/proc, /sys and their kin), so their sizes say nothing of their content.
bool IsPseudoFileSystem(int fd);

class TFileStream final : public TReadStream {
public:
    // Opens the regular file at path under the shared lock: other readers may hold it meanwhile,
    // the open fails while a writer holds the exclusive one, and a writer cannot take it while
    // this stream lives. Throws EInOutError.
    explicit TFileStream(const std::string& path);
    // The same for a path looked up in the folder open as the descriptor folder.
    TFileStream(int folder, const std::string& path);

    // The file's size in bytes when it was opened; asking does not move the read position.
    std::uint64_t Size() const noexcept { return m_size; }
    // Whether the size says nothing of the content, so the file is read to its end: a file that
    // was empty at the open (it may have grown), and the files of the kernel's pseudo file
    // systems, whose sizes are 0 (/proc) or a page (/sys) whatever they hold.
    bool ReadsToEnd() const noexcept { return m_readsToEnd; }

    // Delivers exactly what reads of count bytes would deliver, but reads the file in pieces of
    // up to 1 MiB underneath. A failed read delivers 0 bytes and is remembered.
    std::uint32_t Read(void* buffer, std::uint32_t count) override;

    bool ReadFailed() const override { return m_failed; }

private:
    // Reads into target, retrying interrupted calls; -1 on failure.
    long readFile(void* target, std::uint32_t count);

    static constexpr std::uint32_t MaxReadAhead = 1u << 20;

    TFileHandle m_file;
    std::uint64_t m_size = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_begin = 0;
    std::uint32_t m_end = 0;
    bool m_failed = false;
    bool m_readsToEnd = false;
};

} // namespace sumbrook
