/*
 * Gives the file-open failure message, the upper-case hexadecimal text of a 16-byte digest, and
 * what a name names in a folder descriptor, looked up with fstatat following links and sorted into
 * missing, regular or other.
 */
#include "FileDigest.h"

#include <cerrno>
#include <sys/stat.h>

namespace sumbrook {

std::string UnableToOpenMessage(const std::string& path) {
    return "Unable to open file " + path + ". Please check if the file is" +
           " not being used by another process.";
}

TDigestHex DigestHex(const unsigned char (&digest)[16]) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    TDigestHex hex;
    for (std::size_t i = 0; i < 16; ++i) {
        // The high nibble comes first: a byte 0x3A becomes "3A" at text[2i], text[2i+1].
        hex.text[2 * i] = Hex[digest[i] >> 4];
        hex.text[2 * i + 1] = Hex[digest[i] & 0x0F];
    }
    return hex;
}

std::string DigestText(const unsigned char (&digest)[16]) {
    return std::string(DigestHex(digest).View());
}

TFileStatus FileKindAt(int folder, const std::string& name) {
    // A name holding a NUL names no file; the system would read only the part before it.
    if (name.find('\0') != std::string::npos)
        return {TFileKind::Missing};
    struct stat status {};
    // With flags 0 a dangling link fails with ENOENT and counts Missing; other errors, such as
    // EACCES, give Other.
    if (::fstatat(folder, name.c_str(), &status, 0) != 0)
        return {errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG
                    ? TFileKind::Missing
                    : TFileKind::Other};
    if (S_ISDIR(status.st_mode))
        return {TFileKind::Missing};
    if (!S_ISREG(status.st_mode))
        return {TFileKind::Other};
    return {TFileKind::Regular, static_cast<std::uint64_t>(status.st_size)};
}

} // namespace sumbrook
