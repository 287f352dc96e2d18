#include "MD5Kernel.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SUMBROOK_HAVE_AVX512VL_KERNEL 1
#endif

namespace sumbrook {

namespace {

constexpr const std::array<std::uint32_t, 64>& K = MD5StepConstants;

using CompressFn = void (*)(std::uint32_t*, const unsigned char*, std::size_t);

inline std::uint32_t loadLittle(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word;
}

// Each step adds the message word and constant to a first: they do not depend on b, the value
// the previous step just produced, so b joins the dependency chain as late as possible.
//
// F(b, c, d) = (b & c) | (~b & d), written d ^ (b & (c ^ d)).
template <int S>
inline void stepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t k) {
    a += x + k;
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, S) + b;
}

// G(b, c, d) = (b & d) | (c & ~d). The two terms share no bits, so | may be +; adding c & ~d
// first leaves only one AND and one addition on the chain from b.
template <int S>
inline void stepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t k) {
    a += x + k;
    a += c & ~d;
    a += b & d;
    a = std::rotl(a, S) + b;
}

// H(b, c, d) = b ^ c ^ d, with c ^ d formed before b arrives.
template <int S>
inline void stepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t k) {
    a += x + k;
    a += b ^ (c ^ d);
    a = std::rotl(a, S) + b;
}

// I(b, c, d) = c ^ (b | ~d).
template <int S>
inline void stepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t k) {
    a += x + k;
    a += c ^ (b | ~d);
    a = std::rotl(a, S) + b;
}

void compressScalar(std::uint32_t* state, const unsigned char* p, std::size_t count) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count > 0; --count, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = loadLittle(p + 4 * i);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // clang-format off
        stepF<7>(a, b, c, d, x[0], K[0]);    stepF<12>(d, a, b, c, x[1], K[1]);
        stepF<17>(c, d, a, b, x[2], K[2]);   stepF<22>(b, c, d, a, x[3], K[3]);
        stepF<7>(a, b, c, d, x[4], K[4]);    stepF<12>(d, a, b, c, x[5], K[5]);
        stepF<17>(c, d, a, b, x[6], K[6]);   stepF<22>(b, c, d, a, x[7], K[7]);
        stepF<7>(a, b, c, d, x[8], K[8]);    stepF<12>(d, a, b, c, x[9], K[9]);
        stepF<17>(c, d, a, b, x[10], K[10]); stepF<22>(b, c, d, a, x[11], K[11]);
        stepF<7>(a, b, c, d, x[12], K[12]);  stepF<12>(d, a, b, c, x[13], K[13]);
        stepF<17>(c, d, a, b, x[14], K[14]); stepF<22>(b, c, d, a, x[15], K[15]);

        stepG<5>(a, b, c, d, x[1], K[16]);   stepG<9>(d, a, b, c, x[6], K[17]);
        stepG<14>(c, d, a, b, x[11], K[18]); stepG<20>(b, c, d, a, x[0], K[19]);
        stepG<5>(a, b, c, d, x[5], K[20]);   stepG<9>(d, a, b, c, x[10], K[21]);
        stepG<14>(c, d, a, b, x[15], K[22]); stepG<20>(b, c, d, a, x[4], K[23]);
        stepG<5>(a, b, c, d, x[9], K[24]);   stepG<9>(d, a, b, c, x[14], K[25]);
        stepG<14>(c, d, a, b, x[3], K[26]);  stepG<20>(b, c, d, a, x[8], K[27]);
        stepG<5>(a, b, c, d, x[13], K[28]);  stepG<9>(d, a, b, c, x[2], K[29]);
        stepG<14>(c, d, a, b, x[7], K[30]);  stepG<20>(b, c, d, a, x[12], K[31]);

        stepH<4>(a, b, c, d, x[5], K[32]);   stepH<11>(d, a, b, c, x[8], K[33]);
        stepH<16>(c, d, a, b, x[11], K[34]); stepH<23>(b, c, d, a, x[14], K[35]);
        stepH<4>(a, b, c, d, x[1], K[36]);   stepH<11>(d, a, b, c, x[4], K[37]);
        stepH<16>(c, d, a, b, x[7], K[38]);  stepH<23>(b, c, d, a, x[10], K[39]);
        stepH<4>(a, b, c, d, x[13], K[40]);  stepH<11>(d, a, b, c, x[0], K[41]);
        stepH<16>(c, d, a, b, x[3], K[42]);  stepH<23>(b, c, d, a, x[6], K[43]);
        stepH<4>(a, b, c, d, x[9], K[44]);   stepH<11>(d, a, b, c, x[12], K[45]);
        stepH<16>(c, d, a, b, x[15], K[46]); stepH<23>(b, c, d, a, x[2], K[47]);

        stepI<6>(a, b, c, d, x[0], K[48]);   stepI<10>(d, a, b, c, x[7], K[49]);
        stepI<15>(c, d, a, b, x[14], K[50]); stepI<21>(b, c, d, a, x[5], K[51]);
        stepI<6>(a, b, c, d, x[12], K[52]);  stepI<10>(d, a, b, c, x[3], K[53]);
        stepI<15>(c, d, a, b, x[10], K[54]); stepI<21>(b, c, d, a, x[1], K[55]);
        stepI<6>(a, b, c, d, x[8], K[56]);   stepI<10>(d, a, b, c, x[15], K[57]);
        stepI<15>(c, d, a, b, x[6], K[58]);  stepI<21>(b, c, d, a, x[13], K[59]);
        stepI<6>(a, b, c, d, x[4], K[60]);   stepI<10>(d, a, b, c, x[11], K[61]);
        stepI<15>(c, d, a, b, x[2], K[62]);  stepI<21>(b, c, d, a, x[9], K[63]);
        // clang-format on

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#ifdef SUMBROOK_HAVE_AVX512VL_KERNEL

// One lane of a vector register per chaining word: a ternary-logic instruction forms each
// boolean function in one step and vprold rotates in one, so every step is four operations long
// on the chain from b. Only lane 0 carries meaning.
#define SUMBROOK_AVX512VL __attribute__((target("avx512f,avx512vl")))

template <int Function, int S>
SUMBROOK_AVX512VL inline void vectorStep(__m128i& a, __m128i b, __m128i c, __m128i d,
                                         const unsigned char* word, std::uint32_t k) {
    const __m128i xk = _mm_add_epi32(_mm_cvtsi32_si128(static_cast<int>(loadLittle(word))),
                                     _mm_cvtsi32_si128(static_cast<int>(k)));
    a = _mm_add_epi32(a, xk);
    // Left alone, the compiler folds the additions into an order that puts both after the
    // function of b, a fifth operation on the chain; this keeps a + x + k ahead of it.
    __asm__("" : "+v"(a));
    a = _mm_add_epi32(a, _mm_ternarylogic_epi32(b, c, d, Function));
    a = _mm_add_epi32(_mm_rol_epi32(a, S), b);
}

// Truth tables of F, G, H and I over (b, c, d).
constexpr int TernF = 0xCA, TernG = 0xE4, TernH = 0x96, TernI = 0x39;

SUMBROOK_AVX512VL void compressAvx512VL(std::uint32_t* state, const unsigned char* p,
                                        std::size_t count) {
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(state[0]));
    __m128i b = _mm_cvtsi32_si128(static_cast<int>(state[1]));
    __m128i c = _mm_cvtsi32_si128(static_cast<int>(state[2]));
    __m128i d = _mm_cvtsi32_si128(static_cast<int>(state[3]));
    for (; count > 0; --count, p += 64) {
        const __m128i a0 = a, b0 = b, c0 = c, d0 = d;
        const auto w = [p](int i) { return p + 4 * i; };

        // clang-format off
        vectorStep<TernF, 7>(a, b, c, d, w(0), K[0]);    vectorStep<TernF, 12>(d, a, b, c, w(1), K[1]);
        vectorStep<TernF, 17>(c, d, a, b, w(2), K[2]);   vectorStep<TernF, 22>(b, c, d, a, w(3), K[3]);
        vectorStep<TernF, 7>(a, b, c, d, w(4), K[4]);    vectorStep<TernF, 12>(d, a, b, c, w(5), K[5]);
        vectorStep<TernF, 17>(c, d, a, b, w(6), K[6]);   vectorStep<TernF, 22>(b, c, d, a, w(7), K[7]);
        vectorStep<TernF, 7>(a, b, c, d, w(8), K[8]);    vectorStep<TernF, 12>(d, a, b, c, w(9), K[9]);
        vectorStep<TernF, 17>(c, d, a, b, w(10), K[10]); vectorStep<TernF, 22>(b, c, d, a, w(11), K[11]);
        vectorStep<TernF, 7>(a, b, c, d, w(12), K[12]);  vectorStep<TernF, 12>(d, a, b, c, w(13), K[13]);
        vectorStep<TernF, 17>(c, d, a, b, w(14), K[14]); vectorStep<TernF, 22>(b, c, d, a, w(15), K[15]);

        vectorStep<TernG, 5>(a, b, c, d, w(1), K[16]);   vectorStep<TernG, 9>(d, a, b, c, w(6), K[17]);
        vectorStep<TernG, 14>(c, d, a, b, w(11), K[18]); vectorStep<TernG, 20>(b, c, d, a, w(0), K[19]);
        vectorStep<TernG, 5>(a, b, c, d, w(5), K[20]);   vectorStep<TernG, 9>(d, a, b, c, w(10), K[21]);
        vectorStep<TernG, 14>(c, d, a, b, w(15), K[22]); vectorStep<TernG, 20>(b, c, d, a, w(4), K[23]);
        vectorStep<TernG, 5>(a, b, c, d, w(9), K[24]);   vectorStep<TernG, 9>(d, a, b, c, w(14), K[25]);
        vectorStep<TernG, 14>(c, d, a, b, w(3), K[26]);  vectorStep<TernG, 20>(b, c, d, a, w(8), K[27]);
        vectorStep<TernG, 5>(a, b, c, d, w(13), K[28]);  vectorStep<TernG, 9>(d, a, b, c, w(2), K[29]);
        vectorStep<TernG, 14>(c, d, a, b, w(7), K[30]);  vectorStep<TernG, 20>(b, c, d, a, w(12), K[31]);

        vectorStep<TernH, 4>(a, b, c, d, w(5), K[32]);   vectorStep<TernH, 11>(d, a, b, c, w(8), K[33]);
        vectorStep<TernH, 16>(c, d, a, b, w(11), K[34]); vectorStep<TernH, 23>(b, c, d, a, w(14), K[35]);
        vectorStep<TernH, 4>(a, b, c, d, w(1), K[36]);   vectorStep<TernH, 11>(d, a, b, c, w(4), K[37]);
        vectorStep<TernH, 16>(c, d, a, b, w(7), K[38]);  vectorStep<TernH, 23>(b, c, d, a, w(10), K[39]);
        vectorStep<TernH, 4>(a, b, c, d, w(13), K[40]);  vectorStep<TernH, 11>(d, a, b, c, w(0), K[41]);
        vectorStep<TernH, 16>(c, d, a, b, w(3), K[42]);  vectorStep<TernH, 23>(b, c, d, a, w(6), K[43]);
        vectorStep<TernH, 4>(a, b, c, d, w(9), K[44]);   vectorStep<TernH, 11>(d, a, b, c, w(12), K[45]);
        vectorStep<TernH, 16>(c, d, a, b, w(15), K[46]); vectorStep<TernH, 23>(b, c, d, a, w(2), K[47]);

        vectorStep<TernI, 6>(a, b, c, d, w(0), K[48]);   vectorStep<TernI, 10>(d, a, b, c, w(7), K[49]);
        vectorStep<TernI, 15>(c, d, a, b, w(14), K[50]); vectorStep<TernI, 21>(b, c, d, a, w(5), K[51]);
        vectorStep<TernI, 6>(a, b, c, d, w(12), K[52]);  vectorStep<TernI, 10>(d, a, b, c, w(3), K[53]);
        vectorStep<TernI, 15>(c, d, a, b, w(10), K[54]); vectorStep<TernI, 21>(b, c, d, a, w(1), K[55]);
        vectorStep<TernI, 6>(a, b, c, d, w(8), K[56]);   vectorStep<TernI, 10>(d, a, b, c, w(15), K[57]);
        vectorStep<TernI, 15>(c, d, a, b, w(6), K[58]);  vectorStep<TernI, 21>(b, c, d, a, w(13), K[59]);
        vectorStep<TernI, 6>(a, b, c, d, w(4), K[60]);   vectorStep<TernI, 10>(d, a, b, c, w(11), K[61]);
        vectorStep<TernI, 15>(c, d, a, b, w(2), K[62]);  vectorStep<TernI, 21>(b, c, d, a, w(9), K[63]);
        // clang-format on

        a = _mm_add_epi32(a, a0);
        b = _mm_add_epi32(b, b0);
        c = _mm_add_epi32(c, c0);
        d = _mm_add_epi32(d, d0);
    }
    state[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(a));
    state[1] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
    state[2] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(c));
    state[3] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(d));
}

#endif

CompressFn functionFor(TMD5Kernel kernel) {
#ifdef SUMBROOK_HAVE_AVX512VL_KERNEL
    if (kernel == TMD5Kernel::Avx512VL)
        return compressAvx512VL;
#endif
    (void)kernel;
    return compressScalar;
}

// The kernel for this processor. The two are measured in turns, each best of up to 7 runs over
// the same 16 KiB (under a millisecond in all), and the vector kernel is taken only when it wins
// by a clear margin: two kernels within the noise of so short a measure would otherwise be picked
// differently from one run to the next.
TMD5Kernel measureFastest() {
    if (!MD5KernelSupported(TMD5Kernel::Avx512VL))
        return TMD5Kernel::Scalar;
    const std::vector<unsigned char> data(16 * 1024, 0x5a);
    const std::size_t blocks = data.size() / 64;
    using Clock = std::chrono::steady_clock;
    auto scalar = Clock::duration::max();
    auto vector = Clock::duration::max();
    std::uint32_t state[4] = {};
    const auto time = [&](CompressFn fn, Clock::duration& best) {
        const auto start = Clock::now();
        fn(state, data.data(), blocks);
        best = std::min(best, Clock::now() - start);
    };
    for (int trial = 0; trial < 7; ++trial) {
        time(compressScalar, scalar);
        time(functionFor(TMD5Kernel::Avx512VL), vector);
        // Kernels a quarter apart after three rounds are not within the noise: the rest would
        // only add to every start.
        if (trial >= 2 && (vector * 4 > scalar * 5 || scalar * 4 > vector * 5))
            break;
    }
    return vector * 10 < scalar * 9 ? TMD5Kernel::Avx512VL : TMD5Kernel::Scalar;
}

std::atomic<CompressFn> chosen{nullptr};
std::atomic<TMD5Kernel> chosenKernel{TMD5Kernel::Scalar};

CompressFn activeFunction() {
    CompressFn fn = chosen.load(std::memory_order_acquire);
    if (fn == nullptr) {
        const char* forced = std::getenv("SUMBROOK_MD5_KERNEL");
        const std::optional<TMD5Kernel> named = forced ? MD5KernelNamed(forced) : std::nullopt;
        SetMD5Kernel(named && MD5KernelSupported(*named) ? *named : measureFastest());
        fn = chosen.load(std::memory_order_acquire);
    }
    return fn;
}

} // namespace

bool MD5KernelSupported(TMD5Kernel kernel) {
    switch (kernel) {
    case TMD5Kernel::Scalar:
        return true;
    case TMD5Kernel::Avx512VL:
#ifdef SUMBROOK_HAVE_AVX512VL_KERNEL
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
        return false;
#endif
    }
    return false;
}

std::optional<TMD5Kernel> MD5KernelNamed(std::string_view name) {
    if (name == "scalar")
        return TMD5Kernel::Scalar;
    if (name == "avx512vl")
        return TMD5Kernel::Avx512VL;
    return std::nullopt;
}

const char* MD5KernelName(TMD5Kernel kernel) {
    return kernel == TMD5Kernel::Avx512VL ? "avx512vl" : "scalar";
}

TMD5Kernel MD5Kernel() {
    activeFunction();
    return chosenKernel.load(std::memory_order_acquire);
}

void SetMD5Kernel(TMD5Kernel kernel) {
    if (!MD5KernelSupported(kernel))
        kernel = TMD5Kernel::Scalar;
    chosenKernel.store(kernel, std::memory_order_release);
    chosen.store(functionFor(kernel), std::memory_order_release);
}

void MD5CompressBlocks(std::uint32_t state[4], const unsigned char* blocks, std::size_t count) {
    activeFunction()(state, blocks, count);
}

} // namespace sumbrook
