// Hands a fuzz input to readers that open a file by path: the bytes go into an anonymous
// in-memory file, named through /proc/self/fd so no disk file is made or left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace sumbrook {

class TFuzzFile {
public:
    TFuzzFile(const std::uint8_t* data, std::size_t size)
        : m_fd(memfd_create("sumbrook-fuzz", MFD_CLOEXEC)) {
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t written = ::write(m_fd, data + done, size - done);
            if (written <= 0) {
                std::perror("write");
                std::abort();
            }
            done += static_cast<std::size_t>(written);
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    TFuzzFile(const TFuzzFile&) = delete;
    TFuzzFile& operator=(const TFuzzFile&) = delete;
    ~TFuzzFile() { ::close(m_fd); }

    const std::string& Path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

} // namespace sumbrook
