// The digests of a run's files, made by the digest engine on every core and handed back in the
// order the files were given: the runs' view of the engine, which adds only whether another file
// may be given now.
#pragma once

#include "digest/DigestEngine.h"
#include "digest/FileDigest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sumbrook {

class TRunDigests {
public:
    // The watch sees every read and is asked before each whether the run is to stop. threads
    // digest the files; 0 for one per processor the process may use.
    explicit TRunDigests(TDigestWatch& watch, unsigned threads = 0);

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
    // for it to.
    bool NextReady(std::chrono::microseconds timeout = {});
    // The size at its open of the oldest file given and not yet taken, once it is open.
    std::optional<std::uint64_t> OldestSize() const;

private:
    TDigestEngine m_engine;
};

} // namespace sumbrook
