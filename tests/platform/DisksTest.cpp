// What the program learns of its disks: whether a file's pages are cached, and whether a disk
// that says it seeks answered like one that does not.
#include "platform/Disks.h"

#include "support/TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::size_t KiB = 1024;

// The pages of the first size bytes of the open file that the page cache holds, as mincore
// tells of a mapping of them.
std::size_t residentPages(int fd, std::size_t size) {
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return 0;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    std::size_t held = 0;
    if (::mincore(mapped, size, resident.data()) == 0)
        for (const unsigned char flags : resident)
            held += flags & 1;
    ::munmap(mapped, size);
    return held;
}

TEST(Disks, TellWhichPagesOfAFileThePageCacheHolds) {
    test::TempFolder folder;
    const std::string path = folder.File("half");
    test::WriteFile(path, test::PseudoRandomBytes(256 * KiB, 7));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (!CachedWhole(fd, 0, 256 * KiB)) {
        ::close(fd);
        GTEST_SKIP() << "this kernel cannot tell what its page cache holds";
    }
    EXPECT_EQ(CachedWhole(fd, 0, 256 * KiB), true);
    // A file system held in memory keeps every page it has.
    struct statfs where {};
    ASSERT_EQ(::fstatfs(fd, &where), 0);
    if (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC) {
        ::close(fd);
        GTEST_SKIP() << "the temporary folder is held in memory";
    }
    // Written to the disk and dropped from the cache whole (a large page may span the half),
    // until mincore sees it gone; then the first half is read back, and nothing ahead of it.
    ASSERT_EQ(::fdatasync(fd), 0);
    for (int tries = 0; residentPages(fd, 256 * KiB) != 0; ++tries) {
        ASSERT_LT(tries, 200) << "the file stays in the page cache";
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(CachedWhole(fd, 0, 1), false);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM), 0);
    std::string half(128 * KiB, '\0');
    ASSERT_EQ(::pread(fd, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
    ASSERT_EQ(residentPages(fd, 256 * KiB), 32u);
    EXPECT_EQ(CachedWhole(fd, 0, 128 * KiB), true);
    EXPECT_EQ(CachedWhole(fd, 100, 1000), true);
    EXPECT_EQ(CachedWhole(fd, 64 * KiB, 128 * KiB), false);
    EXPECT_EQ(CachedWhole(fd, 128 * KiB, 1), false);
    EXPECT_EQ(CachedWhole(fd, 0, 256 * KiB), false);
    EXPECT_EQ(CachedWhole(fd, 0, 0), true);
    ::close(fd);
}

TEST(Disks, ADiskThatAnsweredQuickerThanASeekDoesNotSeek) {
    struct Case {
        const char* what;
        std::size_t reads;
        nanoseconds each;
        std::size_t slow; // of them, this many took 10 ms
        bool seekless;
    };
    for (const Case& c : {
             Case{"fast", 32, microseconds(60), 0, true},
             Case{"too few to judge", 31, microseconds(60), 0, false},
             Case{"none", 0, microseconds(60), 0, false},
             Case{"a seek each", 32, milliseconds(8), 0, false},
             Case{"just under a seek", 32, microseconds(499), 0, true},
             Case{"a seek's time", 32, microseconds(500), 0, false},
             Case{"fast but for a few seeks", 32, microseconds(60), 15, true},
             Case{"as many seeks as not", 32, microseconds(60), 16, false},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<nanoseconds> reads(c.reads, c.each);
        for (std::size_t i = 0; i < c.slow; ++i)
            reads[i * 2] = milliseconds(10);
        EXPECT_EQ(AnswersWithoutSeeking(reads), c.seekless);
    }
}

TEST(Disks, AFileSystemOnNoBlockDeviceDoesNotSeek) {
    // The page cache's own file system, and a device number no disk has.
    struct stat status {};
    ASSERT_EQ(::stat("/proc/self", &status), 0);
    EXPECT_EQ(DiskKindOf(status.st_dev), TDiskKind::Seekless);
    EXPECT_EQ(DiskKindOf(::makedev(4095, 1048575)), TDiskKind::Seekless);
}

} // namespace
} // namespace sumbrook
