#include "MD5Lanes.h"

#include "MD5Kernel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define SUMBROOK_HAVE_LANE_KERNELS 1
#endif

namespace sumbrook {

namespace {

constexpr const std::array<std::uint32_t, 64>& K = MD5StepConstants;

constexpr std::uint32_t Initial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// The shape of step i of the 64 (RFC 1321 section 3.4): how far it rotates, the message word
// it adds, and which of the four registers it replaces: a, d, c, b in turn, the other
// three following in the order b, c, d.
constexpr int stepShift(int i) {
    constexpr int shifts[4][4] = {
        {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    return shifts[i / 16][i % 4];
}
constexpr int stepWord(int i) {
    switch (i / 16) {
    case 0:
        return i % 16;
    case 1:
        return (1 + 5 * i) % 16;
    case 2:
        return (5 + 3 * i) % 16;
    default:
        return (7 * i) % 16;
    }
}
constexpr int stepTarget(int i) {
    return (4 - i % 4) % 4;
}

// Advances every lane of the kernel by count blocks; each pointer is valid (a lane left alone
// reads another lane's blocks, and the caller puts its state back).
using LanesFn = void (*)(TMD5LaneStates&, const unsigned char* const*, std::size_t);

#ifdef SUMBROOK_HAVE_LANE_KERNELS

// In every kernel a step first adds the message word and constant into a, which does not wait
// for b, the register the previous step has just produced; an empty asm keeps the compiler
// from folding that sum after the function of b, where it would lengthen the chain from b.

// SSE2, four lanes. Without a rotate or a three-input instruction each step is one or two
// operations longer on that chain than with AVX-512.
template <int I> inline void stepSse2(__m128i (&s)[4], const __m128i* x) {
    constexpr int t = stepTarget(I), shift = stepShift(I);
    __m128i& a = s[t];
    const __m128i b = s[(t + 1) % 4], c = s[(t + 2) % 4], d = s[(t + 3) % 4];
    a = _mm_add_epi32(a, _mm_add_epi32(x[stepWord(I)], _mm_set1_epi32(static_cast<int>(K[I]))));
    __m128i f;
    if constexpr (I < 16) {
        f = _mm_xor_si128(d, _mm_and_si128(b, _mm_xor_si128(c, d)));
    } else if constexpr (I < 32) {
        // (b & d) | (c & ~d): the terms share no bits, so c & ~d is added before b arrives.
        a = _mm_add_epi32(a, _mm_andnot_si128(d, c));
        f = _mm_and_si128(b, d);
    } else if constexpr (I < 48) {
        f = _mm_xor_si128(b, _mm_xor_si128(c, d));
    } else {
        f = _mm_xor_si128(c, _mm_or_si128(b, _mm_xor_si128(d, _mm_set1_epi32(-1))));
    }
    __asm__("" : "+x"(a));
    a = _mm_add_epi32(a, f);
    a = _mm_add_epi32(_mm_or_si128(_mm_slli_epi32(a, shift), _mm_srli_epi32(a, 32 - shift)), b);
}

template <std::size_t... I>
inline void stepsSse2(__m128i (&s)[4], const __m128i* x, std::index_sequence<I...>) {
    (stepSse2<static_cast<int>(I)>(s, x), ...);
}

// Four words of four rows become four columns: the 4x4 transpose, within each 128-bit quarter
// of the wider registers too.
inline void transpose4(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i* out) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
    out[0] = _mm_unpacklo_epi64(t0, t2);
    out[1] = _mm_unpackhi_epi64(t0, t2);
    out[2] = _mm_unpacklo_epi64(t1, t3);
    out[3] = _mm_unpackhi_epi64(t1, t3);
}

void compressSse2(TMD5LaneStates& states, const unsigned char* const* p, std::size_t count) {
    __m128i s[4];
    for (int w = 0; w < 4; ++w)
        s[w] = _mm_load_si128(reinterpret_cast<const __m128i*>(states.word[w]));
    __m128i x[16];
    for (std::size_t at = 0; count > 0; --count, at += 64) {
        for (int j = 0; j < 4; ++j) {
            const auto row = [&](int lane) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[lane] + at + 16 * j));
            };
            transpose4(row(0), row(1), row(2), row(3), x + 4 * j);
        }
        const __m128i a0 = s[0], b0 = s[1], c0 = s[2], d0 = s[3];
        stepsSse2(s, x, std::make_index_sequence<64>());
        s[0] = _mm_add_epi32(s[0], a0);
        s[1] = _mm_add_epi32(s[1], b0);
        s[2] = _mm_add_epi32(s[2], c0);
        s[3] = _mm_add_epi32(s[3], d0);
    }
    for (int w = 0; w < 4; ++w)
        _mm_store_si128(reinterpret_cast<__m128i*>(states.word[w]), s[w]);
}

// AVX2, eight lanes: the SSE2 steps on twice the width.
#define SUMBROOK_AVX2 __attribute__((target("avx2")))

SUMBROOK_AVX2 inline void transpose4(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i* out) {
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
    out[0] = _mm256_unpacklo_epi64(t0, t2);
    out[1] = _mm256_unpackhi_epi64(t0, t2);
    out[2] = _mm256_unpacklo_epi64(t1, t3);
    out[3] = _mm256_unpackhi_epi64(t1, t3);
}

template <int I> SUMBROOK_AVX2 inline void stepAvx2(__m256i (&s)[4], const __m256i* x) {
    constexpr int t = stepTarget(I), shift = stepShift(I);
    __m256i& a = s[t];
    const __m256i b = s[(t + 1) % 4], c = s[(t + 2) % 4], d = s[(t + 3) % 4];
    a = _mm256_add_epi32(
        a, _mm256_add_epi32(x[stepWord(I)], _mm256_set1_epi32(static_cast<int>(K[I]))));
    __m256i f;
    if constexpr (I < 16) {
        f = _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
    } else if constexpr (I < 32) {
        a = _mm256_add_epi32(a, _mm256_andnot_si256(d, c));
        f = _mm256_and_si256(b, d);
    } else if constexpr (I < 48) {
        f = _mm256_xor_si256(b, _mm256_xor_si256(c, d));
    } else {
        f = _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
    }
    __asm__("" : "+x"(a));
    a = _mm256_add_epi32(a, f);
    a = _mm256_add_epi32(
        _mm256_or_si256(_mm256_slli_epi32(a, shift), _mm256_srli_epi32(a, 32 - shift)), b);
}

template <std::size_t... I>
SUMBROOK_AVX2 inline void stepsAvx2(__m256i (&s)[4], const __m256i* x, std::index_sequence<I...>) {
    (stepAvx2<static_cast<int>(I)>(s, x), ...);
}

// The 128-bit half h of a register holds lanes 4h to 4h + 3; loading a quarter of lane r's block
// into the low half and the same quarter of lane r + 4 into the high half leaves a 4x4 transpose
// within each half, instead of a further pass of shuffles across the halves.
SUMBROOK_AVX2 void compressAvx2(TMD5LaneStates& states, const unsigned char* const* p,
                                std::size_t count) {
    __m256i s[4];
    for (int w = 0; w < 4; ++w)
        s[w] = _mm256_load_si256(reinterpret_cast<const __m256i*>(states.word[w]));
    __m256i x[16];
    for (std::size_t at = 0; count > 0; --count, at += 64) {
        for (int j = 0; j < 4; ++j) {
            const auto row = [&](int lane) __attribute__((target("avx2"))) {
                const auto quarter = [&](int l) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[l] + at + 16 * j));
                };
                return _mm256_inserti128_si256(_mm256_castsi128_si256(quarter(lane)),
                                               quarter(lane + 4), 1);
            };
            transpose4(row(0), row(1), row(2), row(3), x + 4 * j);
        }
        const __m256i a0 = s[0], b0 = s[1], c0 = s[2], d0 = s[3];
        stepsAvx2(s, x, std::make_index_sequence<64>());
        s[0] = _mm256_add_epi32(s[0], a0);
        s[1] = _mm256_add_epi32(s[1], b0);
        s[2] = _mm256_add_epi32(s[2], c0);
        s[3] = _mm256_add_epi32(s[3], d0);
    }
    for (int w = 0; w < 4; ++w)
        _mm256_store_si256(reinterpret_cast<__m256i*>(states.word[w]), s[w]);
}

// GCC 12 takes the deliberately undefined pass-through register of the unmasked AVX-512
// intrinsics (__m512i __Y = __Y) for a value that may be used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// AVX-512F, sixteen lanes: vpternlogd forms each boolean function in one operation and vprold
// rotates in one, so each step is four operations long on the chain from b, as in the
// single-lane AVX-512VL kernel. Sixteen lanes are still one chain: where vector additions take
// two cycles (AMD Zen 5) the steps wait on it alone, and the next block's loads and shuffles
// run in the slots it leaves idle.
#define SUMBROOK_AVX512 __attribute__((target("avx512f")))

SUMBROOK_AVX512 inline void transpose4(__m512i r0, __m512i r1, __m512i r2, __m512i r3,
                                       __m512i* out) {
    const __m512i t0 = _mm512_unpacklo_epi32(r0, r1), t1 = _mm512_unpackhi_epi32(r0, r1);
    const __m512i t2 = _mm512_unpacklo_epi32(r2, r3), t3 = _mm512_unpackhi_epi32(r2, r3);
    out[0] = _mm512_unpacklo_epi64(t0, t2);
    out[1] = _mm512_unpackhi_epi64(t0, t2);
    out[2] = _mm512_unpacklo_epi64(t1, t3);
    out[3] = _mm512_unpackhi_epi64(t1, t3);
}

// Truth tables of F, G, H and I over (d, b, c): vpternlogd overwrites its first operand, and
// one the chain does not wait for can be copied while b is still being computed.
constexpr int Ternary[4] = {0xB8, 0xCA, 0x96, 0x65};

template <int I>
SUMBROOK_AVX512 inline void stepAvx512(__m512i (&s)[4], const __m512i* x, const std::uint32_t* k) {
    constexpr int t = stepTarget(I), shift = stepShift(I);
    __m512i& a = s[t];
    const __m512i b = s[(t + 1) % 4], c = s[(t + 2) % 4], d = s[(t + 3) % 4];
    a = _mm512_add_epi32(
        a, _mm512_add_epi32(x[stepWord(I)], _mm512_set1_epi32(static_cast<int>(k[I]))));
    __asm__("" : "+v"(a));
    a = _mm512_add_epi32(a, _mm512_ternarylogic_epi32(d, b, c, Ternary[I / 16]));
    a = _mm512_add_epi32(_mm512_rol_epi32(a, shift), b);
}

template <std::size_t... I>
SUMBROOK_AVX512 inline void stepsAvx512(__m512i (&s)[4], const __m512i* x,
                                        std::index_sequence<I...>) {
    // Read through a pointer the compiler cannot see through, each constant is a broadcast
    // operand of its addition instead of a register loaded for it from an immediate.
    const std::uint32_t* k = K.data();
    __asm__("" : "+r"(k));
    (stepAvx512<static_cast<int>(I)>(s, x, k), ...);
}

// Each lane's block is one load; four 4x4 transposes within the 128-bit quarters of four lanes
// each, then two passes of vshufi32x4 across the quarters, give one register per message word.
// Gathers, one register of one word from every lane at a time, are slow on AMD processors, and
// loading quarters of four lanes into one register measured no faster than this.
SUMBROOK_AVX512 void compressAvx512(TMD5LaneStates& states, const unsigned char* const* p,
                                    std::size_t count) {
    __m512i s[4];
    for (int w = 0; w < 4; ++w)
        s[w] = _mm512_load_si512(states.word[w]);
    __m512i x[16];
    for (std::size_t at = 0; count > 0; --count, at += 64) {
        // u[g][k], quarter q: word 4q + k of lanes 4g to 4g + 3.
        __m512i u[4][4];
        for (int g = 0; g < 4; ++g) {
            const auto row = [&](int r) __attribute__((target("avx512f"))) {
                return _mm512_loadu_si512(p[4 * g + r] + at);
            };
            transpose4(row(0), row(1), row(2), row(3), u[g]);
        }
        for (int k = 0; k < 4; ++k) {
            const __m512i v0 = _mm512_shuffle_i32x4(u[0][k], u[1][k], 0x44);
            const __m512i v1 = _mm512_shuffle_i32x4(u[0][k], u[1][k], 0xEE);
            const __m512i v2 = _mm512_shuffle_i32x4(u[2][k], u[3][k], 0x44);
            const __m512i v3 = _mm512_shuffle_i32x4(u[2][k], u[3][k], 0xEE);
            x[k] = _mm512_shuffle_i32x4(v0, v2, 0x88);
            x[4 + k] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
            x[8 + k] = _mm512_shuffle_i32x4(v1, v3, 0x88);
            x[12 + k] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
        }
        const __m512i a0 = s[0], b0 = s[1], c0 = s[2], d0 = s[3];
        stepsAvx512(s, x, std::make_index_sequence<64>());
        s[0] = _mm512_add_epi32(s[0], a0);
        s[1] = _mm512_add_epi32(s[1], b0);
        s[2] = _mm512_add_epi32(s[2], c0);
        s[3] = _mm512_add_epi32(s[3], d0);
    }
    for (int w = 0; w < 4; ++w)
        _mm512_store_si512(states.word[w], s[w]);
}

#pragma GCC diagnostic pop

#endif

LanesFn functionFor(TMD5LaneKernel kernel) {
#ifdef SUMBROOK_HAVE_LANE_KERNELS
    switch (kernel) {
    case TMD5LaneKernel::Sse2:
        return compressSse2;
    case TMD5LaneKernel::Avx2:
        return compressAvx2;
    case TMD5LaneKernel::Avx512:
        return compressAvx512;
    case TMD5LaneKernel::Single:
        break;
    }
#endif
    (void)kernel;
    return nullptr;
}

constexpr TMD5LaneKernel AllKernels[] = {TMD5LaneKernel::Single, TMD5LaneKernel::Sse2,
                                         TMD5LaneKernel::Avx2, TMD5LaneKernel::Avx512};

// Each kernel digests the same 8 KiB, spread over all its lanes, in turns, best of 5 runs: about
// 0.15 ms in all, on top of the single-lane kernel's own choice, which is made first and is
// measured as MD5CompressBlocks runs it.
TMD5LaneKernel measureFastest() {
    MD5Kernel();
    constexpr std::size_t Bytes = 8 * 1024;
    std::vector<unsigned char> data(Bytes);
    for (std::size_t i = 0; i < Bytes; ++i)
        data[i] = static_cast<unsigned char>(i * 167 + 13);
    using Clock = std::chrono::steady_clock;
    Clock::duration best[std::size(AllKernels)];
    std::fill(std::begin(best), std::end(best), Clock::duration::max());
    for (int trial = 0; trial < 5; ++trial) {
        for (std::size_t k = 0; k < std::size(AllKernels); ++k) {
            const TMD5LaneKernel kernel = AllKernels[k];
            if (!MD5LaneKernelSupported(kernel))
                continue;
            const int lanes = MD5LaneCount(kernel);
            const std::size_t share = Bytes / static_cast<std::size_t>(lanes);
            const auto start = Clock::now();
            if (kernel == TMD5LaneKernel::Single) {
                std::uint32_t state[4] = {};
                MD5CompressBlocks(state, data.data(), Bytes / 64);
            } else {
                TMD5LaneStates states{};
                const unsigned char* from[MD5MaxLanes];
                for (int i = 0; i < lanes; ++i)
                    from[i] = data.data() + share * static_cast<std::size_t>(i);
                functionFor(kernel)(states, from, share / 64);
            }
            best[k] = std::min(best[k], Clock::now() - start);
        }
    }
    // A kernel the processor lacks was never timed: its "best" is the largest duration, which
    // would overflow when scaled, so it takes no part in the choice.
    std::size_t choice = 0;
    for (std::size_t k = 1; k < std::size(AllKernels); ++k)
        if (MD5LaneKernelSupported(AllKernels[k]) && best[k] * 10 < best[choice] * 9)
            choice = k;
    return AllKernels[choice];
}

TMD5LaneKernel firstChoice() {
    const char* forced = std::getenv("SUMBROOK_MD5_LANES");
    const std::optional<TMD5LaneKernel> named = forced ? MD5LaneKernelNamed(forced) : std::nullopt;
    return named && MD5LaneKernelSupported(*named) ? *named : measureFastest();
}

constexpr int Unchosen = -1;
std::atomic<int> chosen{Unchosen};

} // namespace

bool MD5LaneKernelSupported(TMD5LaneKernel kernel) {
    switch (kernel) {
    case TMD5LaneKernel::Single:
        return true;
#ifdef SUMBROOK_HAVE_LANE_KERNELS
    case TMD5LaneKernel::Sse2:
        return true; // every x86-64 processor has it
    case TMD5LaneKernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case TMD5LaneKernel::Avx512:
        return __builtin_cpu_supports("avx512f");
#else
    case TMD5LaneKernel::Sse2:
    case TMD5LaneKernel::Avx2:
    case TMD5LaneKernel::Avx512:
        return false;
#endif
    }
    return false;
}

int MD5LaneCount(TMD5LaneKernel kernel) {
    switch (kernel) {
    case TMD5LaneKernel::Single:
        return 1;
    case TMD5LaneKernel::Sse2:
        return 4;
    case TMD5LaneKernel::Avx2:
        return 8;
    case TMD5LaneKernel::Avx512:
        return 16;
    }
    return 1;
}

const char* MD5LaneKernelName(TMD5LaneKernel kernel) {
    switch (kernel) {
    case TMD5LaneKernel::Single:
        return "single";
    case TMD5LaneKernel::Sse2:
        return "sse2x4";
    case TMD5LaneKernel::Avx2:
        return "avx2x8";
    case TMD5LaneKernel::Avx512:
        return "avx512x16";
    }
    return "single";
}

std::optional<TMD5LaneKernel> MD5LaneKernelNamed(std::string_view name) {
    for (const TMD5LaneKernel kernel : AllKernels)
        if (name == MD5LaneKernelName(kernel))
            return kernel;
    return std::nullopt;
}

void MD5CompressLanes(TMD5LaneKernel kernel, TMD5LaneStates& states,
                      const unsigned char* const* data, int lanes, std::size_t blocks) {
    const int width = MD5LaneCount(kernel);
    lanes = std::min(lanes, MD5MaxLanes);
    if (blocks == 0 || lanes <= 0)
        return;
    const LanesFn fn = MD5LaneKernelSupported(kernel) ? functionFor(kernel) : nullptr;
    if (fn == nullptr || lanes > width) {
        for (int i = 0; i < lanes; ++i) {
            if (data[i] == nullptr)
                continue;
            std::uint32_t state[4];
            for (int w = 0; w < 4; ++w)
                state[w] = states.word[w][i];
            MD5CompressBlocks(state, data[i], blocks);
            for (int w = 0; w < 4; ++w)
                states.word[w][i] = state[w];
        }
        return;
    }
    const unsigned char* const* firstUsed =
        std::find_if(data, data + lanes, [](const unsigned char* p) { return p != nullptr; });
    if (firstUsed == data + lanes)
        return;
    // A lane left alone reads the blocks of a lane in use, which are there for as long, and has
    // its state put back afterwards.
    const unsigned char* from[MD5MaxLanes];
    std::uint32_t kept[4][MD5MaxLanes];
    for (int i = 0; i < width; ++i) {
        const bool used = i < lanes && data[i] != nullptr;
        from[i] = used ? data[i] : *firstUsed;
        for (int w = 0; w < 4; ++w)
            kept[w][i] = states.word[w][i];
    }
    fn(states, from, blocks);
    for (int i = 0; i < width; ++i)
        if (i >= lanes || data[i] == nullptr)
            for (int w = 0; w < 4; ++w)
                states.word[w][i] = kept[w][i];
}

TMD5LaneKernel MD5LaneKernel() {
    int kernel = chosen.load(std::memory_order_acquire);
    if (kernel == Unchosen) {
        // One measurement however many threads ask first; a kernel set meanwhile stands.
        static const TMD5LaneKernel first = firstChoice();
        chosen.compare_exchange_strong(kernel, static_cast<int>(first), std::memory_order_acq_rel);
        kernel = chosen.load(std::memory_order_acquire);
    }
    return static_cast<TMD5LaneKernel>(kernel);
}

void SetMD5LaneKernel(TMD5LaneKernel kernel) {
    if (!MD5LaneKernelSupported(kernel))
        kernel = TMD5LaneKernel::Single;
    chosen.store(static_cast<int>(kernel), std::memory_order_release);
}

TMD5LaneSet::TMD5LaneSet(TMD5LaneKernel kernel)
    : m_kernel(MD5LaneKernelSupported(kernel) ? kernel : TMD5LaneKernel::Single)
    , m_lanes(MD5LaneCount(m_kernel)) {}

void TMD5LaneSet::Start(int lane) {
    assert(lane >= 0 && lane < m_lanes && !Busy(lane));
    TLane& l = m_lane[lane];
    l.length = 0;
    l.blocks = l.rest = nullptr;
    l.blockCount = l.restSize = 0;
    l.last = l.done = false;
    l.end = TEnd::Open;
    l.carry.Empty();
    l.started = true;
    for (int w = 0; w < 4; ++w)
        m_states.word[w][lane] = Initial[w];
}

void TMD5LaneSet::Supply(int lane, const unsigned char* data, std::size_t size, bool last) {
    assert(lane >= 0 && lane < m_lanes && NeedsInput(lane));
    TLane& l = m_lane[lane];
    l.length += size;
    const std::size_t taken = l.carry.TopUp(data, size);
    data += taken;
    size -= taken;
    l.blockCount = TMD5Block::WholeBlocks(size);
    l.blocks = data;
    l.rest = data + l.blockCount * TMD5Block::Size;
    l.restSize = size - l.blockCount * TMD5Block::Size;
    l.last = last;
    if (!l.carry.Whole() && l.blockCount == 0)
        settle(l);
}

bool TMD5LaneSet::NeedsInput(int lane) const {
    const TLane& l = m_lane[lane];
    return l.started && !l.last && !l.carry.Whole() && l.blockCount == 0;
}

bool TMD5LaneSet::Done(int lane) const {
    return m_lane[lane].done;
}

bool TMD5LaneSet::Busy(int lane) const {
    return m_lane[lane].started;
}

void TMD5LaneSet::TakeDigest(int lane, unsigned char (&digest)[16]) {
    assert(lane >= 0 && lane < m_lanes && Done(lane));
    for (int w = 0; w < 4; ++w)
        StoreLittleEndian(digest + 4 * w, m_states.word[w][lane]);
    TLane& l = m_lane[lane];
    l.started = l.done = l.last = false;
    l.end = TEnd::Open;
}

const unsigned char* TMD5LaneSet::nextBlocks(const TLane& lane, std::size_t& count) const {
    if (lane.carry.Whole()) {
        count = 1;
        return lane.carry.Block;
    }
    count = lane.blockCount;
    return count > 0 ? lane.blocks : nullptr;
}

bool TMD5LaneSet::consume(int lane, std::size_t count) {
    TLane& l = m_lane[lane];
    if (l.carry.Whole()) {
        l.carry.Empty();
    } else {
        l.blocks += TMD5Block::Size * count;
        l.blockCount -= count;
    }
    if (l.carry.Whole() || l.blockCount > 0)
        return false;
    settle(l);
    return !l.carry.Whole();
}

// The lane holds no block any more: what was left after the caller's whole blocks is kept in the
// carry; once the message's end is given, the carry is padded and the length goes after it, and
// when that block is compressed too the message is digested.
void TMD5LaneSet::settle(TLane& lane) {
    lane.carry.Keep(lane.rest, lane.restSize);
    lane.rest = nullptr;
    lane.restSize = 0;
    if (!lane.last)
        return;
    switch (lane.end) {
    case TEnd::Open:
        if (lane.carry.Pad()) {
            lane.end = TEnd::Marker;
            return;
        }
        [[fallthrough]];
    case TEnd::Marker: {
        const std::uint64_t bits = lane.length << 3;
        lane.carry.AppendLength(static_cast<std::uint32_t>(bits),
                                static_cast<std::uint32_t>(bits >> 32));
        lane.end = TEnd::Length;
        return;
    }
    case TEnd::Length:
        lane.done = true;
        return;
    }
}

void TMD5LaneSet::advanceAlone(int lane) {
    std::uint32_t state[4];
    for (int w = 0; w < 4; ++w)
        state[w] = m_states.word[w][lane];
    std::size_t count = 0;
    for (const unsigned char* blocks = nextBlocks(m_lane[lane], count); blocks != nullptr;
         blocks = nextBlocks(m_lane[lane], count)) {
        MD5CompressBlocks(state, blocks, count);
        if (consume(lane, count))
            break;
    }
    for (int w = 0; w < 4; ++w)
        m_states.word[w][lane] = state[w];
}

void TMD5LaneSet::Advance() {
    for (;;) {
        const unsigned char* data[MD5MaxLanes];
        std::size_t round = SIZE_MAX;
        int active = 0, alone = 0;
        for (int i = 0; i < m_lanes; ++i) {
            std::size_t count = 0;
            data[i] = nextBlocks(m_lane[i], count);
            if (count > 0) {
                ++active;
                alone = i;
                round = std::min(round, count);
            }
        }
        if (active == 0)
            return;
        if (active == 1) {
            advanceAlone(alone);
            return;
        }
        MD5CompressLanes(m_kernel, m_states, data, m_lanes, round);
        bool settled = false;
        for (int i = 0; i < m_lanes; ++i)
            if (data[i] != nullptr && consume(i, round))
                settled = true;
        if (settled)
            return;
    }
}

} // namespace sumbrook
