// sumbrook-bench speed feed, the lane kernels: for each lane kernel the processor has, as many
// messages of 8 MiB as it has lanes digested side by side through the lane set, against OpenSSL
// digesting the same messages one after another, in memory, in this process. Prints
// OpenSSL's time over ours for each: "single" is one message on the single-lane kernel.
#include "BenchSupport.h"
#include "digest/MD5Lanes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace sumbrook::bench {
// Run by `sumbrook-bench speed feed` (SpeedMode.cpp).
void CompareLaneFeeds();
} // namespace sumbrook::bench

namespace sumbrook {

namespace {

constexpr std::size_t MessageBytes = 8u << 20;
// What a reader hands over at a time.
constexpr std::size_t PieceBytes = 1u << 20;

using TMessages = std::vector<std::vector<unsigned char>>;
using TDigests = std::vector<std::array<unsigned char, 16>>;

// Every message its own bytes, so that the lanes read as many different pages as files would.
TMessages makeMessages(int count) {
    TMessages messages(static_cast<std::size_t>(count));
    std::mt19937_64 random(1321);
    for (auto& message : messages) {
        message.resize(MessageBytes);
        for (std::size_t at = 0; at < MessageBytes; at += 8) {
            const std::uint64_t word = random();
            std::memcpy(message.data() + at, &word, 8);
        }
    }
    return messages;
}

void digestSideBySide(TMD5LaneKernel kernel, const TMessages& messages, TDigests& digests) {
    TMD5LaneSet set(kernel);
    const int lanes = static_cast<int>(messages.size());
    std::vector<std::size_t> at(messages.size(), 0);
    for (int lane = 0; lane < lanes; ++lane)
        set.Start(lane);
    for (int finished = 0; finished < lanes;) {
        for (int lane = 0; lane < lanes; ++lane) {
            if (!set.NeedsInput(lane))
                continue;
            const std::vector<unsigned char>& message = messages[lane];
            const std::size_t size = std::min(PieceBytes, message.size() - at[lane]);
            set.Supply(lane, message.data() + at[lane], size, at[lane] + size == message.size());
            at[lane] += size;
        }
        set.Advance();
        for (int lane = 0; lane < lanes; ++lane) {
            if (!set.Done(lane))
                continue;
            unsigned char digest[16];
            set.TakeDigest(lane, digest);
            std::memcpy(digests[lane].data(), digest, 16);
            ++finished;
        }
    }
}

void digestOneAfterAnother(const TMessages& messages, TDigests& digests) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
        for (std::size_t at = 0; at < messages[i].size(); at += PieceBytes)
            EVP_DigestUpdate(context.get(), messages[i].data() + at,
                             std::min(PieceBytes, messages[i].size() - at));
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digests[i].data(), &length);
    }
}

} // namespace

void bench::CompareLaneFeeds() {
    constexpr TMD5LaneKernel kernels[] = {TMD5LaneKernel::Single, TMD5LaneKernel::Sse2,
                                          TMD5LaneKernel::Avx2, TMD5LaneKernel::Avx512};
    std::fprintf(stderr, "the run-time choice of lane kernel is %s\n",
                 MD5LaneKernelName(MD5LaneKernel()));
    for (const TMD5LaneKernel kernel : kernels) {
        if (!MD5LaneKernelSupported(kernel))
            continue;
        const TMessages messages = makeMessages(MD5LaneCount(kernel));
        TDigests ours(messages.size()), theirs(messages.size());
        double bestOurs = 1e300, bestTheirs = 1e300;
        for (int round = 0; round < 5; ++round) {
            bestOurs =
                std::min(bestOurs, Seconds([&] { digestSideBySide(kernel, messages, ours); }));
            bestTheirs =
                std::min(bestTheirs, Seconds([&] { digestOneAfterAnother(messages, theirs); }));
        }
        if (ours != theirs) {
            std::fprintf(stderr, "the %s lane set's digests differ from OpenSSL's\n",
                         MD5LaneKernelName(kernel));
            std::exit(1);
        }
        const double bytes = static_cast<double>(messages.size() * MessageBytes);
        std::fprintf(stderr, "%s: %.2f GB/s, OpenSSL %.2f GB/s\n", MD5LaneKernelName(kernel),
                     bytes / bestOurs / 1e9, bytes / bestTheirs / 1e9);
        PrintRatio(std::string("feed-lanes-") + MD5LaneKernelName(kernel) + "-vs-openssl",
                   bestTheirs / bestOurs);
    }
}

} // namespace sumbrook
