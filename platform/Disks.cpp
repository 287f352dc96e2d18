/*
 * Sorts block devices by whether they seek, reading the kernel's description of them under /sys.
 * It asks cachestat(2) whether a byte range of an open file already sits in the page cache. It
 * also judges, from timed first reads, whether a disk that calls itself rotational answers too
 * fast to be one. Each read of /sys goes through firstLineOf, which gives empty text on any
 * failure, so a missing file counts as no answer.
 */
#include "Disks.h"

#include "FileHandle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sumbrook {

namespace {

// cachestat(2), which the C library of Debian 12 does not wrap; its number is the same on every
// architecture.
#ifdef __NR_cachestat
constexpr long CachestatCall = __NR_cachestat;
#else
constexpr long CachestatCall = 451;
#endif

// Laid out as the kernel's cachestat_range: the byte offset and length of the range asked about.
struct TCachestatRange {
    std::uint64_t offset;
    std::uint64_t length;
};

// Laid out as the kernel's cachestat, whose counts are in pages.
struct TCachestat {
    std::uint64_t cached;
    std::uint64_t dirty;
    std::uint64_t writeback;
    std::uint64_t evicted;
    std::uint64_t recentlyEvicted;
};

// The first bytes of a small file under /sys, without its line end; empty when unreadable.
std::string firstLineOf(const std::string& path) {
    const TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return {};
    std::array<char, 128> text{};
    const ssize_t got = ::read(file.Fd(), text.data(), text.size());
    if (got <= 0)
        return {};
    std::string line(text.data(), static_cast<std::size_t>(got));
    // find gives npos when there is no line end, so min keeps the whole text.
    line.erase(std::min(line.find('\n'), line.size()));
    return line;
}

// Whether the device's entry under /sys (the whole disk's, for a partition) lies below a
// hypervisor's bus, or names a hypervisor's emulated disk as its maker.
bool isVirtualDisk(const std::string& entry) {
    char resolved[PATH_MAX];
    if (::realpath(entry.c_str(), resolved)) {
        const std::string_view path(resolved);
        for (const std::string_view bus : {"/virtio", "/vbd-", "/xen", "/vmbus"})
            if (path.find(bus) != std::string_view::npos)
                return true;
    }
    // A partition's vendor lies one level up, under its whole disk; the model is tried last.
    for (const char* file : {"/device/vendor", "/../device/vendor", "/device/model"}) {
        const std::string maker = firstLineOf(entry + file);
        for (const std::string_view name : {"QEMU", "VMware", "Msft", "VBOX", "Virtual"})
            if (maker.find(name) != std::string::npos)
                return true;
    }
    return false;
}

} // namespace

TDiskKind DiskKindOf(dev_t device) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "/sys/dev/block/%u:%u", ::major(device), ::minor(device));
    // A partition's entry has no queue of its own, so the whole disk's, one level up, is read
    // next.
    for (const char* flag : {"/queue/rotational", "/../queue/rotational"}) {
        const std::string rotational = firstLineOf(std::string(entry) + flag);
        if (rotational.empty())
            continue;
        if (rotational != "1")
            return TDiskKind::Seekless;
        return isVirtualDisk(entry) ? TDiskKind::VirtualSeeks : TDiskKind::Seeks;
    }
    // With no readable flag at all, the device counts as seekless.
    return TDiskKind::Seekless;
}

std::optional<bool> CachedWhole(int fd, std::uint64_t offset, std::uint64_t length) {
    if (length == 0)
        return true;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounds out to whole pages: offset 4095 and length 2 with 4096-byte pages give pages 0 and 1,
    // a range of 8192 bytes from 0.
    const std::uint64_t first = offset / page;
    const std::uint64_t last = (offset + length - 1) / page;
    TCachestatRange range{first * page, (last - first + 1) * page};
    TCachestat status{};
    // The flags argument must be zero; any failure of the call gives no answer.
    if (::syscall(CachestatCall, fd, &range, &status, 0) != 0)
        return std::nullopt;
    return status.cached >= last - first + 1;
}

bool AnswersWithoutSeeking(std::vector<std::chrono::nanoseconds> reads) {
    if (reads.size() < SeekJudgedReads)
        return false;
    // With an even count the upper of the two middle reads is judged; nth_element reorders the
    // list, which is taken by value.
    const auto middle = reads.begin() + static_cast<std::ptrdiff_t>(reads.size() / 2);
    std::ranges::nth_element(reads, middle);
    return *middle < SeekTimeLeast;
}

} // namespace sumbrook
