// Multi-buffer MD5: one compression advancing several independent MD5 states at once, one
// state per lane of the processor's vector registers, and the lane set that digests several
// messages side by side on it.
#pragma once

#include "MD5Block.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sumbrook {

inline constexpr int MD5MaxLanes = 16;

// The chaining words of up to MD5MaxLanes states, word-major so that one word of every lane is
// one vector: word[0][i] is A of lane i, word[3][i] its D.
struct alignas(64) TMD5LaneStates {
    std::uint32_t word[4][MD5MaxLanes];
};

// Single runs one message at a time through MD5CompressBlocks (and so at MD5Kernel()'s speed);
// the others hold 4, 8 or 16 states in SSE2, AVX2 or AVX-512F registers.
enum class TMD5LaneKernel { Single, Sse2, Avx2, Avx512 };

bool MD5LaneKernelSupported(TMD5LaneKernel kernel);
// 1, 4, 8 or 16.
int MD5LaneCount(TMD5LaneKernel kernel);
// "single", "sse2x4", "avx2x8", "avx512x16", as SUMBROOK_MD5_LANES and the benchmark spell it.
const char* MD5LaneKernelName(TMD5LaneKernel kernel);
std::optional<TMD5LaneKernel> MD5LaneKernelNamed(std::string_view name);

// Advances lanes 0 to lanes - 1 (lanes <= MD5LaneCount(kernel)) by blocks consecutive 64-byte
// blocks each, lane i reading them from data[i]. A lane whose data[i] is null, and every lane
// from lanes on, is left as it was. A kernel the processor lacks runs the lanes one by one.
void MD5CompressLanes(TMD5LaneKernel kernel, TMD5LaneStates& states,
                      const unsigned char* const* data, int lanes, std::size_t blocks);

// The way to digest several messages at once on this processor, chosen the first time it is
// asked: the one SUMBROOK_MD5_LANES names when the processor has it, else the one measured
// fastest per byte with all its lanes full (Single at MD5Kernel()'s speed), a wider one taken
// only when it is faster by a tenth.
TMD5LaneKernel MD5LaneKernel();
// For tests and the benchmark: use this kernel from now on (Single when it is not supported).
void SetMD5LaneKernel(TMD5LaneKernel kernel);

// Up to MD5LaneCount(kernel) messages digested side by side, each given in pieces of any size.
// A lane goes idle -> Start -> (NeedsInput -> Supply -> Advance)... -> Done -> TakeDigest ->
// idle. Nothing is allocated: whole blocks are compressed where the caller holds them, and only
// an incomplete block (and the padding) is copied into the lane's block buffer.
class TMD5LaneSet {
public:
    explicit TMD5LaneSet(TMD5LaneKernel kernel = MD5LaneKernel());

    int Lanes() const { return m_lanes; }
    // The lane, idle, begins a new message.
    void Start(int lane);
    // The lane's next bytes (any size, 0 allowed); last: the message ends with them. Only a
    // lane that NeedsInput() takes bytes, and they must stay valid until it NeedsInput() again
    // or is Done().
    void Supply(int lane, const unsigned char* data, std::size_t size, bool last);
    // Started, not done, and has taken all it was given.
    bool NeedsInput(int lane) const;
    // The whole message, padding included, is digested.
    bool Done(int lane) const;
    // The digest of a Done() lane, which becomes idle.
    void TakeDigest(int lane, unsigned char (&digest)[16]);
    // Started and its digest not yet taken.
    bool Busy(int lane) const;
    // Compresses what the lanes hold, in rounds of one kernel call each over as many blocks as
    // every lane with any has in hand, until a round leaves at least one lane needing input or
    // done; returns at once when no lane holds a block. A lone lane with blocks goes through
    // MD5CompressBlocks instead, at the single-lane kernel's full speed.
    void Advance();

private:
    friend struct TMD5LaneSetProbe; // lets tests set a lane's byte count

    // Where the end of a message whose last bytes were given stands.
    enum class TEnd { Open, Marker, Length };

    // One message's bytes not yet compressed, in the order they are: the carry made whole, the
    // caller's whole blocks, then the caller's rest kept in the carry; once the end is given, the
    // carry padded, and the length after it (in a block of its own when it did not fit).
    struct TLane {
        std::uint64_t length = 0; // bytes supplied, modulo 2^64 as the bit count needs
        const unsigned char* blocks = nullptr;
        std::size_t blockCount = 0;
        // The caller's bytes after its whole blocks, kept in the carry once these are compressed.
        const unsigned char* rest = nullptr;
        std::size_t restSize = 0;
        bool started = false;
        bool last = false;
        bool done = false;
        TEnd end = TEnd::Open; // Marker: the carry is the padded block, the length goes next
        TMD5Block carry;
    };

    // The lane's next run of consecutive blocks (none when it holds no block).
    const unsigned char* nextBlocks(const TLane& lane, std::size_t& count) const;
    // Books count blocks of that run as compressed; true when the lane then holds no block.
    bool consume(int lane, std::size_t count);
    void settle(TLane& lane);
    void advanceAlone(int lane);

    TMD5LaneStates m_states{};
    TMD5LaneKernel m_kernel;
    int m_lanes;
    TLane m_lane[MD5MaxLanes];
};

} // namespace sumbrook
