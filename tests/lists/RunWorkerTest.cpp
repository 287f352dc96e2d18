// The worker and its hand-over to the page's thread, played here by the test's own thread: tasks
// arrive in order, calls wait for their answer, failures and stops reach the right side. No Qt
// event loop is involved, so these run under ThreadSanitizer too.
#include "lists/RunWorker.h"

#include "lists/RunProgress.h"
#include "platform/ScriptedPrompts.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sumbrook {
namespace {

// Start runs the work on another thread. Each Post queues a task that DrainToEnd runs on the
// calling thread in the order posted, shown here with 10000 tasks.
TEST(RunWorker, TasksRunOnTheDrainingThreadInTheOrderPosted) {
    TRunWorker worker;
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    std::thread::id workerThread;
    worker.Start([&](TRunWorker& self) {
        workerThread = std::this_thread::get_id();
        for (int i = 0; i < 10000; ++i)
            self.Post([&, i] {
                seen.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    EXPECT_TRUE(worker.Going());
    // DrainToEnd keeps running queued tasks until the work has returned and its tasks are done;
    // after that Going is false.
    worker.DrainToEnd();
    EXPECT_FALSE(worker.Going());
    EXPECT_FALSE(worker.Drain()); // the end is told once
    ASSERT_EQ(seen.size(), 10000u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    for (const std::thread::id thread : threads)
        ASSERT_EQ(thread, std::this_thread::get_id());
    EXPECT_NE(workerThread, std::this_thread::get_id());
}

TEST(RunWorker, ACallWaitsForItsAnswerAfterTheTasksBeforeIt) {
    TRunWorker worker;
    std::vector<std::string> events;
    worker.Start([&](TRunWorker& self) {
        self.Post([&] { events.push_back("row"); });
        int answer = 0;
        // Call blocks the worker until the draining thread has run the closure, after the row
        // posted earlier, so answer is read back without further locking.
        self.Call([&] {
            events.push_back("question");
            answer = 42;
        });
        // The page's thread wrote answer before the call returned here.
        self.Post([&, answer] { events.push_back("answer " + std::to_string(answer)); });
        // An exception thrown inside the called closure on the draining thread is rethrown to the
        // caller of Call and adds no event.
        EXPECT_THROW(self.Call([] { throw std::runtime_error("refused"); }), std::runtime_error);
    });
    worker.DrainToEnd();
    EXPECT_EQ(events, (std::vector<std::string>{"row", "question", "answer 42"}));
}

TEST(RunWorker, AFailureOfTheWorkReachesThePageAfterItsTasks) {
    TRunWorker worker;
    std::vector<int> seen;
    worker.Start([&](TRunWorker& self) {
        self.Post([&] { seen.push_back(1); });
        // The work's exception is carried to the draining thread and rethrown from DrainToEnd, but
        // only after the task posted before it has run.
        throw std::runtime_error("disk full");
    });
    try {
        worker.DrainToEnd();
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "disk full");
    }
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_FALSE(worker.Going());
    // The worker takes the next run.
    worker.Start([](TRunWorker&) {});
    worker.DrainToEnd();
}

TEST(RunWorker, StopReachesTheWorkAndTheDigestWatch) {
    TRunWorker worker;
    TRunProgress progress;
    // Watch ties the progress to the worker, so progress.StopRequested inside the work sees the
    // worker's stop.
    progress.Watch(&worker);
    std::atomic<bool> started = false;
    worker.Start([&](TRunWorker& self) {
        started = true;
        while (!progress.StopRequested())
            std::this_thread::yield();
        self.Post([] {});
    });
    // Waiting for started makes RequestStop land while the work is spinning, not before the work
    // begins.
    while (!started)
        std::this_thread::yield();
    EXPECT_FALSE(worker.StopRequested());
    worker.RequestStop();
    worker.DrainToEnd();
    // The stop flag stays set after the run has drained; only the next Start clears it.
    EXPECT_TRUE(worker.StopRequested());
    // A new run starts unstopped.
    worker.Start([&](TRunWorker& self) { EXPECT_FALSE(self.StopRequested()); });
    worker.DrainToEnd();
}

// Leaving the scope destroys the worker while its work loops on Call. The destructor requests a
// stop and keeps answering Calls, so the blocked work can return and see the stop.
TEST(RunWorker, DestroyedWhileGoingItStopsTheWorkAndServesItsCalls) {
    std::atomic<int> calls = 0;
    {
        TRunWorker worker;
        worker.Start([&](TRunWorker& self) {
            while (!self.StopRequested())
                self.Call([&] { ++calls; });
        });
        // Draining until one Call was answered ensures the work is inside its loop when the worker
        // is destroyed.
        while (calls == 0)
            worker.Drain();
    }
    EXPECT_GE(calls, 1);
}

TEST(RunProgress, CountsFilesAndBytesAndTellsThemInOneLine) {
    TRunProgress progress;
    progress.Start(250, 5'000'000'000);
    // Eleven 100 MB files done plus 100 MB of a 1 GB twelfth give 1.2 GB read in the run. The file
    // byte counters cover only the current file.
    for (int i = 0; i < 11; ++i) {
        progress.StartFile(100'000'000);
        progress.BytesRead(100'000'000);
        progress.EndFile();
    }
    progress.StartFile(1'000'000'000);
    progress.BytesRead(100'000'000);
    const TProgressSnapshot snapshot = progress.Snapshot();
    EXPECT_EQ(snapshot.filesDone, 11u);
    EXPECT_EQ(snapshot.fileBytesDone, 100'000'000u);
    EXPECT_EQ(snapshot.fileBytesTotal, 1'000'000'000u);
    EXPECT_EQ(snapshot.runBytesDone, 1'200'000'000u);

    struct Case {
        const char* label;
        TProgressSnapshot progress;
        const char* entry;
        std::string text;
    };
    using std::chrono::milliseconds;
    const std::string dot = " \u00B7 ";
    // In the whole line the file shown is one past those done, 12. Speed is 1.2 GB over 1.846 s,
    // about 650 MB/s, and the 3.8 GB left take about 5.8 s, shown as 6. With the run's size
    // unknown, time left comes from files: 4 done in 2 s, so 6 more take 3 s.
    for (const Case& c : {
             Case{"whole line",
                  {11, 250, 0, 0, 1'200'000'000, 5'000'000'000, milliseconds(1846)},
                  "File",
                  "File 12 of 250" + dot + "1.2 of 5.0 GB" + dot + "650 MB/s" + dot +
                      "about 6 s left"},
             Case{"no speed in the first half second",
                  {0, 3, 0, 0, 1000, 3000, milliseconds(100)},
                  "File",
                  "File 1 of 3" + dot + "1.0 of 3.0 KB"},
             Case{"size of the run unknown: the time left by the files done",
                  {4, 10, 0, 0, 26'000'000, 0, milliseconds(2000)},
                  "Entry",
                  "Entry 5 of 10" + dot + "26 MB" + dot + "13 MB/s" + dot + "about 3 s left"},
             Case{"size unknown and no file done yet",
                  {0, 10, 0, 0, 26'000'000, 0, milliseconds(2000)},
                  "Entry",
                  "Entry 1 of 10" + dot + "26 MB" + dot + "13 MB/s"},
             Case{"last file done",
                  {3, 3, 0, 0, 600, 600, milliseconds(1000)},
                  "File",
                  "File 3 of 3" + dot + "600 of 600 bytes" + dot + "600 bytes/s"},
             Case{"minutes left",
                  {0, 1, 0, 0, 1'000'000, 1'000'000'000, milliseconds(1000)},
                  "File",
                  "File 1 of 1" + dot + "0.0 of 1.0 GB" + dot + "1.0 MB/s" + dot +
                      "about 17 min left"},
             Case{"nothing to do", {}, "File", ""},
             Case{"looking through a tree before its files",
                  {0, 0, 0, 0, 0, 0, milliseconds(800), true, 1234},
                  "File",
                  "Looking through the folders" + dot + "1234 files found"},
             Case{"looking through a tree after the entries",
                  {3, 3, 0, 0, 600, 600, milliseconds(1000), true, 1},
                  "Entry",
                  "Looking through the folders" + dot + "1 file found"},
             Case{"looking only through the folders a list names",
                  {3, 3, 0, 0, 600, 600, milliseconds(1000), true, 12, true},
                  "Entry",
                  "Looking only through the folders the list names" + dot + "12 files found"},
         }) {
        // Under half a second no speed is shown. With all files done the count stays at 3 of 3.
        // 999 MB left at 1 MB/s is 999 s, about 17 min. An empty snapshot gives an empty text.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ProgressText(c.progress, c.entry), c.text);
    }
}

} // namespace
} // namespace sumbrook
