// The wait helper itself: a condition that never holds is reported as a failure, fatal or not as
// the assertion around it says; one that the event loop makes true passes.
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace sumbrook::test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds shortLimit{50};

TEST(WaitFor, AConditionThatNeverHoldsFailsTheTestOnceTheLimitHasPassed) {
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(WaitFor([] { return false; }, shortLimit)),
                            "the condition still did not hold after 50 ms");
    EXPECT_GE(elapsed.elapsed(), shortLimit.count());

    EXPECT_FATAL_FAILURE(ASSERT_TRUE(WaitFor([] { return false; }, shortLimit)) << "the flag",
                         "the flag");
}

// Each arranges for the event loop, once it runs, to set the flag.
TEST(WaitFor, PassesOnceTheEventLoopMakesTheConditionTrue) {
    struct Case {
        const char* label;
        std::function<void(bool& flag, QObject& context)> arrange;
    };
    const Case cases[] = {
        {"a timer",
         [](bool& flag, QObject& context) {
             QTimer::singleShot(100ms, &context, [&flag] { flag = true; });
         }},
        {"a queued call",
         [](bool& flag, QObject& context) {
             QMetaObject::invokeMethod(
                 &context, [&flag] { flag = true; }, Qt::QueuedConnection);
         }},
        {"a deferred deletion",
         [](bool& flag, QObject& context) {
             auto* doomed = new QObject(&context); // owned by context until the loop deletes it
             QObject::connect(doomed, &QObject::destroyed, [&flag] { flag = true; });
             doomed->deleteLater();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool flag = false;
        QObject context;
        c.arrange(flag, context);
        ASSERT_FALSE(flag);
        EXPECT_TRUE(WaitFor([&] { return flag; }, 10s));
    }
}

TEST(WaitFor, AConditionThatHoldsAlreadyPassesWithoutRunningTheLoop) {
    bool ran = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitFor([] { return true; }, shortLimit));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(WaitFor([&] { return ran; })); // what was posted still runs later
}

} // namespace
} // namespace sumbrook::test
