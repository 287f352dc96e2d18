// Where a run's results go: each front end (the window's pages, the command line, the benchmark
// tool) implements it and formats what it is given for itself. Every call comes on the thread
// that drains the run (see TRuns), in the order the run made them.
#pragma once

#include "RunResults.h"

#include <string>

namespace sumbrook {

class TRunSink {
public:
    virtual ~TRunSink() = default;

    // A verification's row, in the list's order.
    virtual void Row(const TResultRow& row) = 0;
    // A creation's entry, once its whole line is in the list (handed to the file system).
    virtual void Entry(const TCreationEntry& entry) = 0;
    // A file that could not be opened or read: the run waits until this returns.
    virtual void Unreadable(const std::string& path) = 0;
    // The end of a run that did not fail: what the verification or the creation came to.
    virtual void Ended(const TCheckSummary& summary) = 0;
    virtual void Ended(const TCreationEnd& end) = 0;
};

} // namespace sumbrook
