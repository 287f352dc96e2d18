#include "DescriptorLimit.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>

namespace sumbrook {

namespace {

// The descriptors open now below the limit, as /proc/self/fd lists them (the one reading it left
// out): all of them when not even the list can be opened for want of one, none when it cannot be
// read otherwise. One at the limit or above, inherited from a parent with a higher limit, takes
// no number an open could have.
std::size_t descriptorsOpenBelow(std::size_t limit) noexcept {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return errno == EMFILE || errno == ENFILE ? limit : 0;
    const int own = ::dirfd(folder);
    std::size_t open = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const unsigned long fd = std::strtoul(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd < limit && static_cast<int>(fd) != own)
            ++open;
    }
    ::closedir(folder);
    return open;
}

} // namespace

void RaiseDescriptorLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t DescriptorsToSpare() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= SIZE_MAX)
        return SIZE_MAX;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t open = descriptorsOpenBelow(soft);
    return soft > open ? soft - open : 0;
}

} // namespace sumbrook
