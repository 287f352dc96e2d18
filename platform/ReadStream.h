// A source of bytes read front to back, as the hash components consume it.
#pragma once

#include <cstdint>

namespace sumbrook {

class TReadStream {
public:
    virtual ~TReadStream() = default;

    // Reads up to count bytes into buffer and returns how many were read; 0 at the end of the
    // stream and for a failed read.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;

    // Whether a read has failed since the stream was opened (and delivered 0 bytes for it).
    virtual bool ReadFailed() const { return false; }
};

} // namespace sumbrook
