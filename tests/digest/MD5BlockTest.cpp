// The MD5 block buffer the hash component and the lanes share: topping up only a block begun,
// keeping the rest, and the padding and the length apart at every fill a message can end at.
#include "digest/MD5Block.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace sumbrook {
namespace {

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(MD5Block, TopsUpOnlyABlockBegunAndKeepsTheRest) {
    const std::string bytes = test::PseudoRandomBytes(200, 4);
    struct Case {
        std::size_t held, size, taken;
    };
    // An empty block takes nothing: whole blocks are compressed where they are.
    for (const Case c : {Case{0, 200, 0}, Case{10, 200, 54}, Case{10, 54, 54}, Case{10, 20, 20},
                         Case{63, 1, 1}, Case{63, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.held << " held, " << c.size << " given");
        TMD5Block block;
        block.Keep(bytesOf(bytes), c.held);
        EXPECT_EQ(block.TopUp(bytesOf(bytes) + 100, c.size), c.taken);
        EXPECT_EQ(block.BlockFill, c.held + c.taken);
        EXPECT_EQ(block.Whole(), c.held + c.taken == 64);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Block), c.held + c.taken),
                  bytes.substr(0, c.held) + bytes.substr(100, c.taken));
        for (std::size_t i = c.held + c.taken; i < 64; ++i)
            EXPECT_EQ(block.Block[i], 0) << i;
        block.Empty();
        EXPECT_EQ(block.BlockFill, 0u);
        for (const unsigned char byte : block.Block)
            EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(TMD5Block::WholeBlocks(127), 1u);
    EXPECT_EQ(TMD5Block::WholeBlocks(128), 2u);
}

// RFC 1321 3.1 and 3.2 at every fill: the marker after the message's bytes, zeros, and the
// bit count in the last 8 bytes, of this block when they fit behind the marker (55 bytes at
// most) and of the next, empty one when not.
TEST(MD5Block, PadsAndAppendsTheLengthInTheLastBlockOrTheNext) {
    const std::string bytes = test::PseudoRandomBytes(64, 5);
    for (std::size_t held = 0; held < 64; ++held) {
        SCOPED_TRACE(held);
        TMD5Block block;
        block.Keep(bytesOf(bytes), held);
        const bool lengthApart = block.Pad();
        EXPECT_EQ(lengthApart, held >= 56);
        unsigned char expected[64] = {};
        for (std::size_t i = 0; i < held; ++i)
            expected[i] = static_cast<unsigned char>(bytes[i]);
        expected[held] = 0x80;
        if (lengthApart) {
            EXPECT_TRUE(block.Whole());
            EXPECT_EQ(std::string(block.Block, block.Block + 64),
                      std::string(expected, expected + 64));
            block.Empty();
            std::fill(std::begin(expected), std::end(expected), 0);
        }
        block.AppendLength(0x04030201, 0x08070605);
        EXPECT_TRUE(block.Whole());
        for (int i = 0; i < 8; ++i)
            expected[56 + i] = static_cast<unsigned char>(i + 1);
        EXPECT_EQ(std::string(block.Block, block.Block + 64), std::string(expected, expected + 64));
    }
}

} // namespace
} // namespace sumbrook
