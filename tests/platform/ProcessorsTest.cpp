// The processors a process may use: its affinity mask, and a control group's CPU quota.
#include "platform/Processors.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace sumbrook {
namespace {

TEST(Processors, AQuotaAllowsItsShareOfThePeriodRoundedUp) {
    struct Case {
        const char* line;
        unsigned processors;
    };
    for (const Case& c :
         {Case{"max 100000", 0}, Case{"max 100000\n", 0}, Case{"100000 100000", 1},
          Case{"150000 100000\n", 2}, Case{"50000 100000", 1}, Case{"800000 100000", 8},
          Case{"", 0}, Case{"100000", 0}, Case{"0 100000", 0}, Case{"100000 0", 0},
          Case{"abc 100000", 0}, Case{"100000 100000 extra", 0}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProcessorsOfQuota(c.line), c.processors);
    }
}

TEST(Processors, AreThoseOfTheAffinityMask) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_GE(UsableProcessors(), 1u);
    EXPECT_LE(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&mask)));
    // Limited to one processor, as taskset -c does, the process may use one.
    const int usable = test::RunInChild([] {
        if (!test::KeepToOneProcessor())
            return 100;
        return static_cast<int>(UsableProcessors());
    });
    EXPECT_EQ(usable, 1);
}

} // namespace
} // namespace sumbrook
