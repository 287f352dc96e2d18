// Waiting in a GoogleTest test for what the Qt event loop brings about: the loop runs in small
// steps until a condition holds, and a condition still false when the time is up is a failure.
// (Qt's QTRY_ macros report through QTest, which a GoogleTest program never hears from.)
#pragma once

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace sumbrook::test {

// How long a wait lasts unless told: only a failing test ever waits that long.
inline constexpr std::chrono::milliseconds DefaultWaitLimit{5000};

// Runs the event loop of the Qt application object in place until condition() is true, and
// says whether it became true within limit. The condition is checked before the first step and
// again after the last, so one that already holds costs no wait. Used as
//   ASSERT_TRUE(test::WaitFor([&] { return ...; })) << "what was awaited";
testing::AssertionResult WaitFor(const std::function<bool()>& condition,
                                 std::chrono::milliseconds limit = DefaultWaitLimit);

} // namespace sumbrook::test
