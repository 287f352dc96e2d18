// The MD5 component: RFC 1321's answers, every padding edge against an independent MD5 on each
// block kernel, the not-ready errors, the bit counter and the state it leaves behind.
#include "digest/MD5Hash.h"

#include "OpenSslOracle.h"
#include "digest/MD5Kernel.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace sumbrook {

// Reads and sets the component's fields for the tests.
struct TMD5HashProbe {
    // Counter words come back as references so a test can preset them; the other fields are read
    // only.
    static std::uint32_t& BitCountHigh(TMD5Hash& h) { return h.BitCountHigh; }
    static std::uint32_t& BitCountLow(TMD5Hash& h) { return h.BitCountLow; }
    static std::uint32_t BlockFill(const TMD5Hash& h) { return h.BlockFill; }
    static const std::uint32_t* State(const TMD5Hash& h) { return h.State; }
    static const unsigned char* Block(const TMD5Hash& h) { return h.Block; }
};

namespace {

using Probe = TMD5HashProbe;

using test::hexOf;
using test::opensslMd5;

// The hex this yields is compared directly with the lowercase answers below.
std::string finishHex(TMD5Hash& hash) {
    unsigned char digest[16];
    hash.Finish(digest);
    return hexOf(digest, 16);
}

// Initialize must come first, since a hash that is not ready raises on Feed.
std::string md5Whole(const std::string& message) {
    TMD5Hash hash;
    hash.Initialize();
    hash.FeedText(message);
    return finishHex(hash);
}

class MD5OnEachKernel : public testing::TestWithParam<TMD5Kernel> {
protected:
    // The kernel in force before the test is saved, and TearDown puts it back, so the switch does
    // not leak into later tests.
    void SetUp() override {
        if (!MD5KernelSupported(GetParam()))
            GTEST_SKIP() << "this processor lacks the kernel's instructions";
        m_previous = MD5Kernel();
        SetMD5Kernel(GetParam());
    }
    void TearDown() override { SetMD5Kernel(m_previous); }

private:
    TMD5Kernel m_previous = TMD5Kernel::Scalar;
};

// The 80-character entry is simply the digits 1234567890 repeated eight times.
TEST_P(MD5OnEachKernel, GivesTheAnswersOfRfc1321) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(80, ' ').replace(0, 80,
                                      "1234567890123456789012345678901234567890"
                                      "1234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : suite)
        EXPECT_EQ(md5Whole(message), digest) << '"' << message << '"';
}

// Lengths 0 to 200 put the message's end at every fill of a block, across several blocks. The
// fixed seed 1321 makes any failing split reproducible.
TEST_P(MD5OnEachKernel, EveryLengthUpTo200MatchesAnIndependentMd5WholeAndInRandomSplits) {
    std::mt19937 random(1321);
    const std::string source = test::PseudoRandomBytes(200 + 64, 7);
    for (std::size_t length = 0; length <= 200; ++length) {
        // A misaligned start shows that no alignment is assumed.
        const std::string message = source.substr(length % 13, length);
        const std::string expected = opensslMd5(message);
        ASSERT_EQ(md5Whole(message), expected) << "length " << length;

        for (int split = 0; split < 4; ++split) {
            TMD5Hash hash;
            hash.Initialize();
            for (std::size_t at = 0; at < length;) {
                // random() % 70 can be 0, so empty pieces occur. The min stops the last piece at
                // the message's end, which ends the loop.
                const std::size_t piece = std::min<std::size_t>(random() % 70, length - at);
                hash.Feed(message.data() + at, static_cast<std::uint32_t>(piece));
                // About one piece in three is followed by a zero-length Feed, which must leave the
                // digest unchanged.
                if (random() % 3 == 0)
                    hash.Feed(message.data(), 0);
                at += piece;
            }
            ASSERT_EQ(finishHex(hash), expected) << "length " << length << " split " << split;
        }
    }
}

// One 1 MiB Feed hands the kernel 16384 whole blocks at once. The 64-byte feeds each complete
// exactly one block.
TEST_P(MD5OnEachKernel, ManyBlocksInOneFeedMatchBlockByBlock) {
    const std::string message = test::PseudoRandomBytes(1 << 20, 3);
    EXPECT_EQ(md5Whole(message), opensslMd5(message));
    TMD5Hash hash;
    hash.Initialize();
    for (std::size_t at = 0; at < message.size(); at += 64)
        hash.Feed(message.data() + at, 64);
    EXPECT_EQ(finishHex(hash), opensslMd5(message));
}

INSTANTIATE_TEST_SUITE_P(Kernels, MD5OnEachKernel,
                         testing::Values(TMD5Kernel::Scalar, TMD5Kernel::Avx512VL),
                         [](const testing::TestParamInfo<TMD5Kernel>& info) {
                             // These names give readable test names, such as
                             // Kernels/MD5OnEachKernel.GivesTheAnswersOfRfc1321/Scalar.
                             return info.param == TMD5Kernel::Scalar ? "Scalar" : "Avx512VL";
                         });

// A hash is not ready before Initialize, after Finish and after Wipe. In each of those states,
// even a feed of 0 bytes raises EHashError, and the bit counter stays at 0.
TEST(MD5Hash, RaisesHashNotInitializedWhenNotReady) {
    unsigned char digest[16];
    struct Case {
        const char* name;
        void (*act)(TMD5Hash&, unsigned char*);
    };
    const Case cases[] = {
        {"Feed before Initialize", [](TMD5Hash& h, unsigned char*) { h.Feed("a", 1); }},
        {"Finish before Initialize", [](TMD5Hash& h, unsigned char* d) { h.Finish(d); }},
        {"FeedText of nothing before Initialize",
         [](TMD5Hash& h, unsigned char*) { h.FeedText(""); }},
        {"Finish twice",
         [](TMD5Hash& h, unsigned char* d) {
             h.Initialize();
             h.Finish(d);
             h.Finish(d);
         }},
        {"Feed of 0 bytes after Finish",
         [](TMD5Hash& h, unsigned char* d) {
             h.Initialize();
             h.Finish(d);
             h.Feed("", 0);
         }},
        {"Feed after Wipe",
         [](TMD5Hash& h, unsigned char*) {
             h.Initialize();
             h.Wipe();
             h.Feed("a", 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMD5Hash hash;
        try {
            c.act(hash, digest);
            ADD_FAILURE() << "nothing was raised";
        } catch (const EHashError& error) {
            EXPECT_STREQ(error.what(), "Hash not initialized");
        }
        EXPECT_EQ(Probe::BitCountLow(hash), 0u);
    }
}

// On a ready hash, empty feeds, even one with a null pointer, leave the counter alone. The digest
// is then that of the empty message.
TEST(MD5Hash, EmptyFeedsChangeNothingOnAReadyHash) {
    TMD5Hash hash;
    hash.Initialize();
    hash.FeedText("");
    hash.Feed(nullptr, 0);
    EXPECT_EQ(Probe::BitCountLow(hash), 0u);
    EXPECT_EQ(finishHex(hash), "d41d8cd98f00b204e9800998ecf8427e");
}

// The second Initialize resets the state, so only "abc" counts.
TEST(MD5Hash, InitializeDiscardsADigestInProgress) {
    TMD5Hash hash;
    hash.Initialize();
    hash.FeedText("something else");
    hash.Initialize();
    hash.FeedText("abc");
    EXPECT_EQ(finishHex(hash), "900150983cd24fb0d6963f7d28e17f72");
}

// The low word counts bits: 0xFFFFFFF8 plus the 8 bits of one byte is 2^32. It wraps to 0 and
// carries 1 into the high word.
TEST(MD5Hash, TheLowBitCountCarriesIntoTheHighWord) {
    TMD5Hash hash;
    hash.Initialize();
    Probe::BitCountLow(hash) = 0xFFFFFFF8u;
    hash.Feed("x", 1);
    EXPECT_EQ(Probe::BitCountLow(hash), 0u);
    EXPECT_EQ(Probe::BitCountHigh(hash), 1u);
}

// 2^29 + 1 bytes is 2^32 + 8 bits, so the high word holds 1 and the low word holds 8. 2^29 is a
// multiple of 64, so one byte is left in the block. The size still fits the 32-bit count.
TEST(MD5Hash, ACountOf2To29OrMoreBooksItsTopBitsInTheHighWord) {
    const std::size_t size = (std::size_t{1} << 29) + 1;
    // Untouched anonymous pages all read as the one zero page: half a gigabyte costs no memory.
    void* zeros =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    TMD5Hash hash;
    hash.Initialize();
    hash.Feed(zeros, static_cast<std::uint32_t>(size));
    ::munmap(zeros, size);
    EXPECT_EQ(Probe::BitCountHigh(hash), 1u);
    EXPECT_EQ(Probe::BitCountLow(hash), 8u);
    EXPECT_EQ(Probe::BlockFill(hash), 1u);
}

// Ten bytes sit in the block with zeros after them. The next 54 bring the fill to 64, and the full
// block is compressed and then cleared.
TEST(MD5Hash, KeepsTheBlockZeroPastWhatItHolds) {
    TMD5Hash hash;
    hash.Initialize();
    hash.Feed("0123456789", 10);
    EXPECT_EQ(Probe::BlockFill(hash), 10u);
    EXPECT_EQ(std::memcmp(Probe::Block(hash), "0123456789", 10), 0);
    for (int i = 10; i < 64; ++i)
        EXPECT_EQ(Probe::Block(hash)[i], 0) << i;
    hash.Feed(std::string(54, 'y').data(), 54); // exactly completes the block
    EXPECT_EQ(Probe::BlockFill(hash), 0u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Probe::Block(hash)[i], 0) << i;
}

// After Finish the hash is not ready, and its counter, fill, state words and block are all zero.
TEST(MD5Hash, FinishLeavesNothingOfTheMessage) {
    TMD5Hash hash;
    hash.Initialize();
    hash.FeedText(std::string(100, 'm'));
    unsigned char digest[16];
    hash.Finish(digest);
    EXPECT_FALSE(hash.IsReady());
    EXPECT_EQ(Probe::BitCountHigh(hash), 0u);
    EXPECT_EQ(Probe::BitCountLow(hash), 0u);
    EXPECT_EQ(Probe::BlockFill(hash), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Probe::State(hash)[i], 0u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Probe::Block(hash)[i], 0) << i;
}

// The class check is static, and the instance check passes on an instance that was never
// initialized.
TEST(MD5Hash, SelfCheckPassesAndNeedsNoStartedInstance) {
    EXPECT_TRUE(TMD5Hash::ClassSelfCheck());
    const TMD5Hash hash;
    EXPECT_TRUE(hash.SelfCheck());
}

// The kernel a process runs: SUMBROOK_MD5_KERNEL names one the processor has, or the measured
// choice stands; each case is a fresh process, as the choice is made once in each.
TEST(MD5KernelChoice, TheEnvironmentForcesAKernelTheProcessorHas) {
    // Names are matched in lowercase only, and an empty name names no kernel.
    EXPECT_EQ(MD5KernelNamed("scalar"), TMD5Kernel::Scalar);
    EXPECT_EQ(MD5KernelNamed("avx512vl"), TMD5Kernel::Avx512VL);
    EXPECT_EQ(MD5KernelNamed("AVX512VL"), std::nullopt);
    EXPECT_EQ(MD5KernelNamed(""), std::nullopt);

    // The tool's first line names the kernel.
    const auto kernelWith = [](const std::string& setting) {
        const test::CommandResult run =
            test::RunCommand({SUMBROOK_BENCH, "kernel"}, {"SUMBROOK_MD5_KERNEL=" + setting});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out.substr(0, run.out.find('\n'));
    };
    const std::string measured = kernelWith("");
    EXPECT_TRUE(measured == "kernel scalar" || measured == "kernel avx512vl") << measured;
    EXPECT_EQ(kernelWith("scalar"), "kernel scalar");
    // Asking for avx512vl on a processor without it, or for an unknown name, leaves the measured
    // choice in place.
    EXPECT_EQ(kernelWith("avx512vl"),
              MD5KernelSupported(TMD5Kernel::Avx512VL) ? "kernel avx512vl" : measured);
    EXPECT_EQ(kernelWith("no-such-kernel"), measured);
}

} // namespace
} // namespace sumbrook
