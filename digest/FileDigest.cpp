#include "FileDigest.h"

#include <cerrno>
#include <sys/stat.h>

namespace sumbrook {

std::string UnableToOpenMessage(const std::string& path) {
    return "Unable to open file " + path + ". Please check if the file is" +
           " not being used by another process.";
}

std::string DigestText(const unsigned char (&digest)[16]) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (const unsigned char byte : digest) {
        text += Hex[byte >> 4];
        text += Hex[byte & 0x0F];
    }
    return text;
}

TFileStatus FileKindAt(int folder, const std::string& name) {
    // A name holding a NUL names no file; the system would read only the part before it.
    if (name.find('\0') != std::string::npos)
        return {TFileKind::Missing};
    struct stat status {};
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
