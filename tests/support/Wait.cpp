#include "Wait.h"

#include <QTest>

namespace sumbrook::test {

testing::AssertionResult WaitFor(const std::function<bool()>& condition,
                                 std::chrono::milliseconds limit) {
    // qWaitFor runs timers, posted events and deferred deletions between looks, and sleeps
    // at most 10 ms at a time.
    if (QTest::qWaitFor(condition, static_cast<int>(limit.count())))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the condition still did not hold after " << limit.count() << " ms";
}

} // namespace sumbrook::test
