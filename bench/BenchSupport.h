// Pieces the benchmark modes share: timing, running outside programs (alone, side by side, timed
// as whole processes), comparing two sides in alternating pairs, fast pseudo-random files, and
// the tool's peak memory use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sumbrook::bench {

// Wall-clock seconds that work takes.
double Seconds(const std::function<void()>& work);

// Runs a program found on PATH with its standard output sent to output and its messages
// dropped, and waits for it.
void RunQuietly(const std::vector<std::string>& arguments, const char* output = "/dev/null");

// The standard output of a program found on PATH (its messages dropped), once it has ended;
// empty when it could not be started.
std::string OutputOf(const std::vector<std::string>& arguments);

// One process of a timed run: its arguments (the program found on PATH) and where its standard
// output goes; its messages go to standard error.
struct TCommand {
    std::vector<std::string> arguments;
    std::string output = "/dev/null";
};

// What a timed run of processes took.
struct TTimedRun {
    double seconds = 0; // from starting the first to the end of the last
    bool exitedZero = true;
};

// Starts every command at once and waits for them all. Throws std::runtime_error when a command
// cannot be started.
TTimedRun RunTimed(const std::vector<TCommand>& commands);

// "ratio <what> <ratio>": more than 1 means we are faster.
void PrintRatio(const std::string& what, double ratio);

// What a comparison in alternating pairs measured: the least and the median of the pairs' ratios
// theirs / ours, and the median seconds of each side.
struct TPairFigures {
    double minRatio = 0;
    double medianRatio = 0;
    double oursSeconds = 0;
    double theirsSeconds = 0;
};

// Times ours and theirs in pairs that alternate which side goes first (ours then theirs, then
// theirs then ours, ...), so that whatever drifts during the measurement weighs on both alike;
// each returns its seconds.
TPairFigures MeasurePairs(const std::function<double()>& ours,
                          const std::function<double()>& theirs, int pairs);

// MeasurePairs, printed: prints "ratio <what> min <m> median <d>" of the pairs' ratios
// theirs / ours (more than 1: we are faster), and the median seconds of each side, by the names
// given, to standard error.
void ComparePairs(const std::string& what, const std::function<double()>& ours,
                  const std::function<double()>& theirs, int pairs, const char* oursName = "ours",
                  const char* theirsName = "theirs");

// A folder of this run's own in $TMPDIR (or /tmp), removed with all it holds when it goes.
class TWorkFolder {
public:
    explicit TWorkFolder(const std::string& stem);
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    ~TWorkFolder();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Writes size bytes of pseudo-random content, a stream of its own for each seed, to path.
// splitmix64 fills whole 8-byte words: gigabytes take seconds, not minutes.
void WriteRandomFile(const std::string& path, std::uint64_t size, std::uint64_t seed);

// The peak resident size of this process so far, in KiB.
long PeakResidentKiB();

} // namespace sumbrook::bench
