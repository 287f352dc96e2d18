// The creation run: digests a job's files into the checksum list it names, each entry handed to
// the sink as it is written.
#pragma once

#include "RunProgress.h"
#include "RunResults.h"
#include "RunSink.h"
#include "RunWorker.h"
#include "platform/TextFileWriter.h"

#include <string>

namespace sumbrook {

// The path a list entry names: the folder, "/", the name. At the root this gives "//name",
// written that way.
std::string FilePathOf(const std::string& folder, const std::string& name);

// How the list's lines reach the disk: whole lines, gathered up to 64 KiB or for at most 5 ms,
// and before the run waits for a digest that is not ready.
inline constexpr TGathering ListGathering{std::size_t{64} << 10, std::chrono::milliseconds(5)};

// The worker's part of a creation: writes the list of the job's files, digested ahead of the
// one being written in list order, and says in end what it came to. A file that cannot be read
// gets no entry. Stopped, the list ends with the last entry written whole; dropped (see
// TRunWorker::DropOn), the list is not written and the old one stays.
void WriteList(const TCreationJob& job, TRunSink& sink, TRunWorker& worker, TRunProgress& progress,
               TCreationEnd& end);

} // namespace sumbrook
