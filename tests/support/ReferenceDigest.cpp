/*
 * Opens the file and feeds it to TMD5Hash in 64 KiB reads until end of file, retrying reads a
 * signal interrupts. It then turns the 16-byte result into text with DigestText.
 */
#include "ReferenceDigest.h"

#include "digest/FileDigest.h"
#include "digest/MD5Hash.h"
#include "platform/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace sumbrook::test {

std::optional<std::string> ReferenceDigestOf(const std::string& path) {
    const TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return std::nullopt;
    TMD5Hash hash;
    hash.Initialize();
    std::vector<unsigned char> piece(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(file.Fd(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // got is at most 65536 here, so the cast keeps its value.
        hash.Feed(piece.data(), static_cast<std::uint32_t>(got));
    }
    unsigned char digest[16];
    hash.Finish(digest);
    return DigestText(digest);
}

} // namespace sumbrook::test
