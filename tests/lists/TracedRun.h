// sumbrook-bench run under strace: to the end, or in the background and stopped in the middle of
// reading a file, so a test can change the file while the program holds it open.
#pragma once

#include "support/TestSupport.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace sumbrook::test {

// Runs "strace -f -o TRACE STRACEOPTIONS sumbrook-bench ARGUMENTS" and waits for it. The
// program's exit status, or 128 + the signal that killed it, and its output.
CommandResult RunBenchTraced(const std::vector<std::string>& straceOptions,
                             const std::vector<std::string>& arguments,
                             const std::string& trace = "/dev/null");

// The strace options that stop the program with SIGSTOP at the when-th read of path; reads of
// other files do not count.
std::vector<std::string> StopAtRead(const std::string& path, int when);

// The numbers, counting from 1 among the write calls of the thread that made them, of the writes
// a run traced with "-y -e trace=write" made to files whose path holds pathPart; empty unless
// one thread made them all. strace counts every write of a thread for "when=", the sanitizer
// runtime's own included, so an injection aims at these numbers.
std::vector<int> WritesTo(const std::string& trace, const std::string& pathPart);

// count files in folder with names of 240 bytes, so that a creation run's list of them spans
// several of its gathered writes. Their paths, in list order.
std::vector<std::string> MakeLongNamedFiles(const TempFolder& folder, int count);

// The fewest writes a creation run can hand its list over in, however its lines are gathered and
// whenever it waits: listText is that list whole, from a run over the same files.
std::size_t FewestListWrites(const std::string& listText);

// Expects that text, what a killed creation run left in its hidden file, is whole lines only,
// each the line of whole (the same run's list to its end) at its place: every one ended with
// CR LF, each a header line or an entry md5sum accepts.
void ExpectWholeLinesOf(const std::string& text, const std::string& whole);

// Where the program's open handle on path stands; -1 when it has none. The stopped program is
// looked at from outside, through /proc.
long long OpenPositionOf(pid_t pid, const std::string& path);

class TracedRun {
public:
    // Starts "strace -f -o TRACE STRACEOPTIONS sumbrook-bench ARGUMENTS" without waiting for it;
    // the trace and the program's output are files in workFolder.
    TracedRun(const std::string& workFolder, const std::vector<std::string>& straceOptions,
              const std::vector<std::string>& arguments);
    // A run still going (a failed test) is killed, the traced program first, and reaped.
    ~TracedRun();
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;

    // Waits until the trace shows the program stopped by SIGSTOP and returns its process id.
    // Throws when the run ends first, or when nothing happens for a minute (a hang).
    pid_t WaitForStop();
    // Lets the stopped program go on.
    void Continue();
    // Waits for the run to end and returns what RunBenchTraced would. Throws on a hang.
    CommandResult Finish();

private:
    // Waits until fd is readable or the tracer has ended; false when the minute passed first.
    bool waitFor(int fd) const;
    void reap(int status);

    std::string m_trace;
    std::string m_out;
    std::string m_err;
    pid_t m_tracer = -1;
    pid_t m_program = -1;
    int m_tracerFd = -1; // a pidfd: readable once the tracer has ended
    bool m_ended = false;
    int m_status = 0;
};

} // namespace sumbrook::test
