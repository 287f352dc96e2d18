// The verification run: every entry of a checksum list is judged against the file it names,
// one row per entry and per line the list cannot hold, handed to the sink in the list's order.
#pragma once

#include "RunProgress.h"
#include "RunResults.h"
#include "RunSink.h"
#include "RunWorker.h"

namespace sumbrook {

// The worker's part of a verification: reads the job's list and gives a row for each entry and
// each line it cannot read; with the job's notInList, then one for each file of the tree the
// entries lie in that no entry names, the list itself left out. The summary counts them.
void CheckList(const TVerificationJob& job, TRunSink& sink, TRunWorker& worker,
               TRunProgress& progress, TCheckSummary& summary);

} // namespace sumbrook
