/*
 * Asks statvfs about the volume at root and returns its total bytes, block count times fragment
 * size.
 */
#include "VolumeSize.h"

#include <sys/statvfs.h>

namespace sumbrook {

std::int64_t VolumeSize(const std::string& root) {
    // An embedded NUL would cut the path short at c_str, so such a path is refused as -1.
    if (root.find('\0') != std::string::npos)
        return -1;
    struct statvfs volume {};
    if (::statvfs(root.c_str(), &volume) != 0)
        return -1;
    return static_cast<std::int64_t>(volume.f_blocks) * static_cast<std::int64_t>(volume.f_frsize);
}

} // namespace sumbrook
