// Multi-buffer MD5 on every lane kernel the processor has: the compression against the
// single-lane one lane by lane, and the lane set, driven as the digest engine drives it, against
// an independent MD5.
#include "digest/MD5Lanes.h"

#include "OpenSslOracle.h"
#include "digest/MD5Kernel.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace sumbrook {

// Sets a lane's count of bytes digested, for lengths no test could feed.
struct TMD5LaneSetProbe {
    static std::uint64_t& Length(TMD5LaneSet& set, int lane) { return set.m_lane[lane].length; }
};

namespace {

constexpr TMD5LaneKernel AllKernels[] = {TMD5LaneKernel::Single, TMD5LaneKernel::Sse2,
                                         TMD5LaneKernel::Avx2, TMD5LaneKernel::Avx512};

using test::hexOf;
using test::opensslMd5;

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Digests the messages on a lane set as the engine does: a lane that is done gives its digest
// and takes the next message, a lane that needs input gets the next piece, then the set
// advances. Pieces are of random sizes up to maxPiece, 0 included (maxPiece 0: each message in
// one piece); the end comes with the last bytes or in an empty piece after them. Each piece is
// copied into a buffer of the lane that is overwritten once the lane may no longer read it.
// Returns the digests in the messages' order.
std::vector<std::string> digestSideBySide(TMD5LaneKernel kernel,
                                          const std::vector<std::string>& messages,
                                          std::size_t maxPiece, unsigned seed) {
    TMD5LaneSet set(kernel);
    EXPECT_EQ(set.Lanes(), MD5LaneCount(kernel));
    const int lanes = set.Lanes();
    std::mt19937 random(seed);
    std::vector<std::string> digests(messages.size());
    std::vector<std::size_t> message(lanes), at(lanes), given(lanes);
    std::size_t next = 0, finished = 0, work = 0, longest = 0;
    for (const std::string& m : messages) {
        work += m.size() + 8;
        longest = std::max(longest, m.size());
    }
    std::vector<std::vector<unsigned char>> piece(lanes, std::vector<unsigned char>(longest));
    const auto overwrite = [&](int lane) {
        std::fill_n(piece[lane].begin(), given[lane], 0xee);
        given[lane] = 0;
    };
    for (std::size_t round = 0; finished < messages.size(); ++round) {
        if (round > work) {
            ADD_FAILURE() << "the lane set makes no progress";
            break;
        }
        for (int lane = 0; lane < lanes; ++lane) {
            if (set.Done(lane)) {
                EXPECT_FALSE(set.NeedsInput(lane));
                unsigned char digest[16];
                set.TakeDigest(lane, digest);
                EXPECT_FALSE(set.Busy(lane));
                EXPECT_FALSE(set.Done(lane));
                digests[message[lane]] = hexOf(digest, 16);
                ++finished;
                overwrite(lane);
            }
            if (!set.Busy(lane) && next < messages.size()) {
                set.Start(lane);
                EXPECT_TRUE(set.Busy(lane) && set.NeedsInput(lane) && !set.Done(lane));
                message[lane] = next++;
                at[lane] = 0;
            }
            if (!set.NeedsInput(lane))
                continue;
            const std::string& m = messages[message[lane]];
            const std::size_t left = m.size() - at[lane];
            const std::size_t size =
                maxPiece == 0 ? left : std::min<std::size_t>(random() % (maxPiece + 1), left);
            const bool last = size == left && (maxPiece == 0 || random() % 2 == 0);
            overwrite(lane);
            std::memcpy(piece[lane].data(), m.data() + at[lane], size);
            given[lane] = size;
            set.Supply(lane, piece[lane].data(), size, last);
            at[lane] += size;
        }
        set.Advance();
        // Advance goes on until some lane needs input or is done, unless no lane holds a block.
        bool busy = false, waiting = false;
        for (int lane = 0; lane < lanes; ++lane) {
            busy = busy || set.Busy(lane);
            waiting = waiting || set.NeedsInput(lane) || set.Done(lane);
        }
        if (busy && !waiting) {
            ADD_FAILURE() << "Advance returned with every busy lane still holding blocks";
            break;
        }
    }
    return digests;
}

class MD5LanesOnEachKernel : public testing::TestWithParam<TMD5LaneKernel> {
protected:
    void SetUp() override {
        if (!MD5LaneKernelSupported(GetParam()))
            GTEST_SKIP() << "this processor lacks the kernel's instructions";
    }
};

TEST_P(MD5LanesOnEachKernel, MessagesSideBySideMatchAnIndependentMd5) {
    const std::string source = test::PseudoRandomBytes((1 << 20) + 64, 11);
    const auto messagesOf = [&](const std::vector<std::size_t>& lengths) {
        std::vector<std::string> messages;
        for (std::size_t length : lengths)
            messages.push_back(source.substr(messages.size() % 61, length));
        return messages;
    };
    // Every length to 200 and around every block edge to 20 blocks, so that lanes end in
    // different rounds, with one and two blocks of padding, and are refilled while others go on.
    std::vector<std::size_t> edges;
    for (std::size_t length = 0; length <= 200; ++length)
        edges.push_back(length);
    for (std::size_t edge = 64; edge <= 20 * 64; edge += 64)
        for (std::size_t length : {edge - 9, edge - 8, edge - 7, edge - 1, edge, edge + 1})
            edges.push_back(length);
    // A big message beside a stream of small ones: it goes on beside them, then alone.
    std::vector<std::size_t> bigAndSmall = {1 << 20};
    bigAndSmall.insert(bigAndSmall.end(), 300, 3);

    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
        std::size_t maxPiece;
    };
    const Case cases[] = {
        {"every length to 200 and at block edges, whole", edges, 0},
        {"every length to 200 and at block edges, in pieces to 70 bytes", edges, 70},
        {"every length to 200 and at block edges, in pieces to 300 bytes", edges, 300},
        // Every lane ends its whole blocks in the same round and its tail in the next.
        {"equal lengths, whole", std::vector<std::size_t>(40, 1000), 0},
        {"1 MiB beside 3-byte messages, whole", bigAndSmall, 0},
        {"1 MiB beside 3-byte messages, in pieces to 100 KiB", bigAndSmall, 100 << 10},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> messages = messagesOf(c.lengths);
        const std::vector<std::string> digests =
            digestSideBySide(GetParam(), messages, c.maxPiece, seed++);
        for (std::size_t i = 0; i < messages.size(); ++i)
            ASSERT_EQ(digests[i], opensslMd5(messages[i]))
                << "message " << i << " of " << messages[i].size() << " bytes";
    }
}

TEST_P(MD5LanesOnEachKernel, CompressionAdvancesTheLanesGivenAndNoOther) {
    const int width = MD5LaneCount(GetParam());
    constexpr std::size_t Blocks = 3;
    const std::string source = test::PseudoRandomBytes(MD5MaxLanes * (Blocks * 64 + 7), 5);
    const auto everyLane = [](int) { return true; };
    struct Case {
        const char* name;
        int lanes;
        bool (*used)(int lane);
        std::size_t blocks;
    };
    const Case cases[] = {
        {"all lanes", width, everyLane, Blocks},
        {"one block", width, everyLane, 1},
        {"no block", width, everyLane, 0},
        {"lane 0 alone", width, [](int lane) { return lane == 0; }, Blocks},
        {"every other lane", width, [](int lane) { return lane % 2 == 1; }, Blocks},
        {"no lane", width, [](int) { return false; }, Blocks},
        {"the lower half, the upper one given data too", std::max(width / 2, 1), everyLane, Blocks},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMD5LaneStates states;
        for (auto& word : states.word)
            for (std::uint32_t& lane : word)
                lane = static_cast<std::uint32_t>(random());
        const TMD5LaneStates before = states;
        const unsigned char* data[MD5MaxLanes];
        for (int lane = 0; lane < MD5MaxLanes; ++lane) {
            // A misaligned start shows that no alignment is assumed.
            const unsigned char* blocks = bytesOf(source) + lane * (Blocks * 64 + 7) + lane % 5;
            data[lane] = c.used(lane) ? blocks : nullptr;
        }
        MD5CompressLanes(GetParam(), states, data, c.lanes, c.blocks);
        for (int lane = 0; lane < MD5MaxLanes; ++lane) {
            std::uint32_t expected[4];
            for (int w = 0; w < 4; ++w)
                expected[w] = before.word[w][lane];
            if (lane < c.lanes && data[lane] != nullptr)
                MD5CompressBlocks(expected, data[lane], c.blocks);
            for (int w = 0; w < 4; ++w)
                ASSERT_EQ(states.word[w][lane], expected[w]) << "lane " << lane << " word " << w;
        }
    }
}

// Past 2^32 bytes, and past 2^61 where the bit count wraps, the padding carries the count
// modulo 2^64: the tail is checked against one padded here, from a count set on the lane.
TEST_P(MD5LanesOnEachKernel, TheBitCountIsTheLengthModulo2To64) {
    struct Case {
        std::uint64_t before;
        std::size_t size;
    };
    const Case cases[] = {
        {std::uint64_t{1} << 32, 10}, {(std::uint64_t{1} << 32) + (5 << 26), 60},
        {std::uint64_t{1} << 61, 10}, {(std::uint64_t{1} << 61) + 64, 60},
        {~std::uint64_t{0} - 63, 10}, {std::uint64_t{0x0123456789abcdc0}, 57},
    };
    const std::string bytes = test::PseudoRandomBytes(64, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " bytes, then " << c.size);
        TMD5LaneSet set(GetParam());
        const int lane = set.Lanes() - 1;
        set.Start(lane);
        TMD5LaneSetProbe::Length(set, lane) = c.before;
        set.Supply(lane, bytesOf(bytes), c.size, true);
        set.Advance();
        ASSERT_TRUE(set.Done(lane));
        unsigned char digest[16];
        set.TakeDigest(lane, digest);

        unsigned char tail[128] = {};
        std::memcpy(tail, bytes.data(), c.size);
        tail[c.size] = 0x80;
        const std::size_t blocks = c.size < 56 ? 1 : 2;
        const std::uint64_t bits = (c.before + c.size) * 8;
        for (int i = 0; i < 8; ++i)
            tail[64 * blocks - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
        std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
        MD5CompressBlocks(state, tail, blocks);
        unsigned char expected[16];
        for (int i = 0; i < 16; ++i)
            expected[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
        EXPECT_EQ(hexOf(digest, 16), hexOf(expected, 16));
    }
}

INSTANTIATE_TEST_SUITE_P(MD5Lanes, MD5LanesOnEachKernel, testing::ValuesIn(AllKernels),
                         [](const testing::TestParamInfo<TMD5LaneKernel>& info) {
                             return std::string(MD5LaneKernelName(info.param));
                         });

TEST(MD5LanesChoice, NamesAndWidthsOfTheKernels) {
    struct Case {
        TMD5LaneKernel kernel;
        const char* name;
        int lanes;
    };
    const Case cases[] = {
        {TMD5LaneKernel::Single, "single", 1},
        {TMD5LaneKernel::Sse2, "sse2x4", 4},
        {TMD5LaneKernel::Avx2, "avx2x8", 8},
        {TMD5LaneKernel::Avx512, "avx512x16", 16},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MD5LaneKernelName(c.kernel), c.name);
        EXPECT_EQ(MD5LaneKernelNamed(c.name), c.kernel);
        EXPECT_EQ(MD5LaneCount(c.kernel), c.lanes);
    }
    for (const char* unknown : {"", "avx512", "AVX512X16", "single "})
        EXPECT_EQ(MD5LaneKernelNamed(unknown), std::nullopt) << '"' << unknown << '"';
    EXPECT_TRUE(MD5LaneKernelSupported(TMD5LaneKernel::Single));
}

TEST(MD5LanesChoice, ASetKernelStandsAndGivesNewLaneSetsItsWidth) {
    const TMD5LaneKernel previous = MD5LaneKernel();
    EXPECT_TRUE(MD5LaneKernelSupported(previous));
    for (const TMD5LaneKernel kernel : AllKernels) {
        SetMD5LaneKernel(kernel);
        const TMD5LaneKernel expected =
            MD5LaneKernelSupported(kernel) ? kernel : TMD5LaneKernel::Single;
        EXPECT_EQ(MD5LaneKernel(), expected) << MD5LaneKernelName(kernel);
        EXPECT_EQ(TMD5LaneSet().Lanes(), MD5LaneCount(expected)) << MD5LaneKernelName(kernel);
    }
    SetMD5LaneKernel(previous);
}

// The lanes a process digests with: SUMBROOK_MD5_LANES names a kernel the processor has, or the
// measured choice stands; each case is a fresh process of the tool, which tells them on its
// second line.
TEST(MD5LanesChoice, TheEnvironmentForcesLanesTheProcessorHas) {
    const auto lanesWith = [](const std::string& setting) {
        const test::CommandResult run =
            test::RunCommand({SUMBROOK_BENCH, "kernel"}, {"SUMBROOK_MD5_LANES=" + setting});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::size_t start = run.out.find('\n') + 1;
        return run.out.substr(start, run.out.find('\n', start) - start);
    };
    const std::string measured = lanesWith("");
    EXPECT_EQ(measured.rfind("lanes ", 0), 0u) << measured;
    EXPECT_EQ(lanesWith("single"), "lanes single");
    for (const TMD5LaneKernel kernel :
         {TMD5LaneKernel::Sse2, TMD5LaneKernel::Avx2, TMD5LaneKernel::Avx512}) {
        const std::string name = MD5LaneKernelName(kernel);
        EXPECT_EQ(lanesWith(name), MD5LaneKernelSupported(kernel) ? "lanes " + name : measured);
    }
    EXPECT_EQ(lanesWith("no-such-lanes"), measured);
}

} // namespace
} // namespace sumbrook
