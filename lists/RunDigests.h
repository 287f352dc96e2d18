// The digests of a run's files, handed back in the order the files were given: made by the
// digest engine on every core, or one at a time on the run's own thread, as each is asked for.
// The second way is the plain reference the engine's results are compared against.
#pragma once

#include "digest/DigestEngine.h"
#include "digest/FileDigest.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sumbrook {

enum class TDigestWay { Engine, OneAtATime };

class TRunDigests {
public:
    TRunDigests(TDigestWatch& watch, TDigestWay way);

    // Whether another file may be given before the oldest result is taken back.
    bool CanSubmit() const;
    // Queues name, looked up in the folder open as the descriptor folder (AT_FDCWD for the
    // current one); with lookFirst, a name that is missing or not a regular file is not opened
    // (TDigestOutcome::Missing, NotRegular).
    void Submit(int folder, std::string_view name, bool lookFirst = false);
    std::size_t Pending() const;
    // The result of the oldest file given and not yet taken; waits for it.
    TDigestResult Next();
    // Whether Next() would return without waiting for a file to be read, waiting up to timeout
    // for it to; never so one at a time.
    bool NextReady(std::chrono::microseconds timeout = {});

private:
    TDigestWatch& m_watch;
    std::optional<TDigestEngine> m_engine;
    struct TWaiting {
        int folder;
        std::string name;
        bool lookFirst;
    };
    std::deque<TWaiting> m_waiting; // one at a time: the files not yet read
};

} // namespace sumbrook
