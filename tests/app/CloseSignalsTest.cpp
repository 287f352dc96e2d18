// The close signals: each reaches the Qt thread as a call, through the pipe and the notifier,
// and the handlers that were there come back when the catcher goes.
#include "app/CloseSignals.h"

#include "support/Wait.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace sumbrook {
namespace {

void (*handlerOf(int signal))(int) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

TEST(CloseSignals, EachSignalBecomesACallInTheEventLoopAndTheOldHandlersReturn) {
    for (const int signal : TCloseSignals::Caught)
        ASSERT_EQ(handlerOf(signal), SIG_DFL);
    {
        std::vector<int> caught;
        const TCloseSignals signals([&](int signal) { caught.push_back(signal); });
        EXPECT_THROW(TCloseSignals([](int) {}), std::logic_error);
        for (const int signal : TCloseSignals::Caught) {
            ::raise(signal);
            // Nothing happens inside the handler: the call waits for the event loop.
            EXPECT_TRUE(caught.empty() || caught.back() != signal);
            ASSERT_TRUE(test::WaitFor([&] { return !caught.empty() && caught.back() == signal; }));
        }
        EXPECT_EQ(caught, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

        // More signals than the pipe holds: the handler never blocks, and they are taken.
        caught.clear();
        for (int i = 0; i < 100000; ++i)
            ::raise(SIGHUP);
        ASSERT_TRUE(test::WaitFor([&] { return !caught.empty(); }));
    }
    for (const int signal : TCloseSignals::Caught)
        EXPECT_EQ(handlerOf(signal), SIG_DFL);
    // Another catcher may follow the first.
    int later = 0;
    const TCloseSignals again([&](int) { ++later; });
    ::raise(SIGTERM);
    EXPECT_TRUE(test::WaitFor([&] { return later == 1; }));
}

} // namespace
} // namespace sumbrook
