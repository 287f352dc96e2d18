// Pieces the benchmark modes share: timing, running an outside program, printing ratios and
// the tool's peak memory use.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sumbrook::bench {

// Wall-clock seconds that work takes.
double Seconds(const std::function<void()>& work);

// Runs a program found on PATH with its standard output sent to output and its messages
// dropped, and waits for it.
void RunQuietly(const std::vector<std::string>& arguments, const char* output = "/dev/null");

// "ratio <what> <ratio>": more than 1 means we are faster.
void PrintRatio(const std::string& what, double ratio);

// The peak resident size of this process so far, in KiB.
long PeakResidentKiB();

} // namespace sumbrook::bench
