// What the program learns of the disks its files lie on: whether a device seeks from place to
// place, whether its own word on that can be taken as it stands, and whether a file's pages are
// in the page cache already, so a read of them waits for no device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace sumbrook {

enum class TDiskKind {
    // A solid-state, network or memory device, or no block device at all.
    Seekless,
    // A disk that reports itself rotational.
    Seeks,
    // A virtual machine's disk that reports itself rotational: virtual disks report so unless
    // their host says otherwise, whatever holds them on the host, so the report proves nothing.
    VirtualSeeks,
};

// The kind of the block device (or of the whole disk a partition lies on), as the kernel
// describes it under /sys/dev/block.
TDiskKind DiskKindOf(dev_t device);

// Whether every page of length bytes from offset of the open file is in the page cache;
// nothing when the kernel cannot tell (one older than 6.5, or a file system that does not say).
std::optional<bool> CachedWhole(int fd, std::uint64_t offset, std::uint64_t length);

// Whether a disk answered the reads that needed it, made one at a time in list order, each the
// first of a file, quicker than a disk that seeks can: the middle one of at least
// SeekJudgedReads under SeekTimeLeast. A seek and the turn of the platter to the data take
// milliseconds; a virtual disk that its host holds in memory or on solid state answers in tens
// of microseconds.
inline constexpr std::size_t SeekJudgedReads = 32;
inline constexpr std::chrono::microseconds SeekTimeLeast{500};
bool AnswersWithoutSeeking(std::vector<std::chrono::nanoseconds> reads);

} // namespace sumbrook
