// The files held for a signal: SIGINT, SIGTERM and SIGHUP remove them and still end the process
// by that signal; a name given up, or never asked to be removed, stays.
#include "platform/RemovedOnSignal.h"

#include "support/TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sumbrook {
namespace {

TEST(RemovedOnSignal, TheSignalRemovesTheHeldFilesAndStillEndsTheProcess) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::TempFolder folder;
        for (const char* name : {"held", "released", "kept"})
            test::WriteFile(folder.File(name), name);
        const int ended = test::RunInChild([&] {
            TRemovedOnSignal held;
            TRemovedOnSignal released;
            held.Hold(folder.File("held"));
            released.Hold(folder.File("released"));
            released.Release();
            RemoveHeldFilesOnSignals();
            ::raise(signal);
            return 0;
        });
        EXPECT_EQ(ended, 128 + signal);
        EXPECT_EQ(test::NamesIn(folder.Path()), (std::set<std::string>{"kept", "released"}));
    }
}

TEST(RemovedOnSignal, ASignalIgnoredAtTheStartStaysIgnored) {
    test::TempFolder folder;
    test::WriteFile(folder.File("held"), "held");
    const int ended = test::RunInChild([&] {
        ::signal(SIGINT, SIG_IGN);
        TRemovedOnSignal held;
        held.Hold(folder.File("held"));
        RemoveHeldFilesOnSignals();
        ::raise(SIGINT);
        return 7;
    });
    EXPECT_EQ(ended, 7);
    EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"held"});
}

} // namespace
} // namespace sumbrook
