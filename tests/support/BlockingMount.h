// A mount of the tests' blocking file system (blocking-fs) in a folder of its own: a.txt and
// b.txt, then slow.bin, whose reads past its first 2 MiB are held until Release, then z.txt. The
// mount goes with the object (unmounted lazily where a reader still holds it), and with the test
// process too: the file system ends by itself once the process that started it is gone.
#pragma once

#include "TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sumbrook::test {

class BlockingMount {
public:
    // Mounts at once; Mounted() says whether the machine let it.
    BlockingMount();
    ~BlockingMount();
    BlockingMount(const BlockingMount&) = delete;
    BlockingMount& operator=(const BlockingMount&) = delete;

    bool Mounted() const { return m_mounted; }
    // Why it is not mounted, for the test's skip message.
    const std::string& Problem() const { return m_problem; }
    const std::string& Path() const { return m_folder.Path(); }
    std::string File(const std::string& name) const { return m_folder.File(name); }

    // Wait, running the Qt event loop, until one more read of slow.bin is held, or until
    // slow.bin is closed once more by whoever had it open; false after limit.
    bool WaitForHeldRead(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    bool WaitForClose(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Answers every held read and every later one at once.
    void Release();
    // Releases after limit unless this goes first: a test of something that should end a held
    // run ends, failing, when it does not.
    void ReleaseAfter(std::chrono::milliseconds limit);

private:
    // Takes what the file system has printed so far into m_said, waiting at most timeout.
    void takeOutput(int timeoutMs);
    // Waits for one more line than seen of what the file system prints.
    bool waitForLine(const std::string& line, std::size_t& seen, std::chrono::milliseconds limit);

    TempFolder m_folder;
    bool m_started = false;
    std::mutex m_inputMutex;
    int m_input = -1;     // the program's standard input
    int m_output = -1;    // its standard output
    bool m_ended = false; // its output has ended: it has
    std::string m_said;
    std::size_t m_heldSeen = 0;
    std::size_t m_closesSeen = 0;
    bool m_mounted = false;
    std::string m_problem;
    std::thread m_watchdog;
    std::mutex m_watchdogMutex;
    std::condition_variable m_watchdogWake;
    bool m_watchdogCancelled = false;
};

} // namespace sumbrook::test
