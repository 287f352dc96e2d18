// The limit on open files: raised at start as far as the hard limit lets it, and the descriptors
// still to spare below it counted exactly, each case in a child process of its own so the test
// program keeps its limits.
#include "platform/DescriptorLimit.h"

#include "support/TestSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

// Sets the soft and hard limits on open files; false when the system refuses.
bool limitFiles(rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

rlim_t softLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
    struct Case {
        const char* label;
        rlim_t soft, hard;
    };
    for (const Case& c : {Case{"below the hard limit", 32, 200}, Case{"at it already", 64, 64}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::RunInChild([&] {
                      if (!limitFiles(c.soft, c.hard))
                          return 10;
                      RaiseDescriptorLimit();
                      return softLimit() == c.hard ? 0 : 11;
                  }),
                  0);
    }
}

// DescriptorsToSpare opens exactly so many: one more finds none left.
TEST(DescriptorLimit, TheDescriptorsToSpareAreThoseThatCanStillBeOpened) {
    for (const rlim_t soft : {rlim_t{40}, rlim_t{100}}) {
        SCOPED_TRACE(soft);
        EXPECT_EQ(test::RunInChild([&] {
                      if (!limitFiles(soft, soft))
                          return 10;
                      const std::size_t spare = DescriptorsToSpare();
                      if (spare == 0 || spare >= soft)
                          return 11;
                      std::vector<int> opened;
                      for (std::size_t i = 0; i < spare; ++i) {
                          const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                          if (fd < 0)
                              return 12;
                          opened.push_back(fd);
                      }
                      if (DescriptorsToSpare() != 0)
                          return 13;
                      const int more = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                      if (more >= 0 || errno != EMFILE)
                          return 14;
                      ::close(opened.back());
                      return DescriptorsToSpare() == 1 ? 0 : 15;
                  }),
                  0);
    }
}

} // namespace
} // namespace sumbrook
