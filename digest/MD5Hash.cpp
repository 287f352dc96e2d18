#include "MD5Hash.h"

#include "MD5Kernel.h"

#include <cstring>
#include <string.h>

namespace sumbrook {

namespace {

// Zeroing that the compiler may not drop as a dead store, also in a destructor.
void wipeBytes(void* p, std::size_t n) {
    ::explicit_bzero(p, n);
}

void storeLittle(unsigned char* p, std::uint32_t word) {
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[2] = static_cast<unsigned char>(word >> 16);
    p[3] = static_cast<unsigned char>(word >> 24);
}

} // namespace

TMD5Hash::TMD5Hash(QObject* owner)
    : THashBase(owner) {}

TMD5Hash::~TMD5Hash() {
    if (Ready)
        Wipe();
}

int TMD5Hash::Id() const {
    return ClassId;
}
std::string TMD5Hash::Algorithm() const {
    return std::string(ClassAlgorithm);
}
int TMD5Hash::HashSize() const {
    return ClassHashSize;
}
bool TMD5Hash::SelfCheck() const {
    return ClassSelfCheck();
}

bool TMD5Hash::ClassSelfCheck() {
    static constexpr unsigned char Abc[DigestBytes] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2,
                                                       0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d,
                                                       0x28, 0xe1, 0x7f, 0x72};
    static constexpr unsigned char Alphabet[DigestBytes] = {0xc3, 0xfc, 0xd3, 0xd7, 0x61, 0x92,
                                                            0xe4, 0x00, 0x7d, 0xfb, 0x49, 0x6c,
                                                            0xca, 0x67, 0xe1, 0x3b};
    TMD5Hash hash;
    unsigned char digest[DigestBytes];

    hash.Initialize();
    hash.FeedText("abc");
    hash.Finish(digest);
    const bool abcMatches = std::memcmp(digest, Abc, DigestBytes) == 0;

    hash.Initialize();
    hash.FeedText("abcdefghijklmnopqrstuvwxyz");
    hash.Finish(digest);
    const bool alphabetMatches = std::memcmp(digest, Alphabet, DigestBytes) == 0;

    return abcMatches && alphabetMatches;
}

void TMD5Hash::Initialize() {
    Wipe();
    State[0] = 0x67452301;
    State[1] = 0xEFCDAB89;
    State[2] = 0x98BADCFE;
    State[3] = 0x10325476;
    Ready = true;
}

void TMD5Hash::Wipe() {
    BitCountHigh = 0;
    BitCountLow = 0;
    BlockFill = 0;
    wipeBytes(Block, sizeof Block);
    wipeBytes(State, sizeof State);
    Ready = false;
}

void TMD5Hash::Feed(const void* buffer, std::uint32_t count) {
    if (!Ready)
        throw EHashError("Hash not initialized");

    // The length in bits, modulo 2^64 over two words, booked before any byte is copied.
    const std::uint32_t bits = count << 3;
    BitCountHigh += count >> 29;
    BitCountLow += bits;
    if (BitCountLow < bits)
        ++BitCountHigh;

    if (count == 0)
        return;
    const auto* source = static_cast<const unsigned char*>(buffer);
    if (BlockFill > 0) {
        const std::uint32_t room = 64 - BlockFill;
        if (count < room) {
            std::memcpy(Block + BlockFill, source, count);
            BlockFill += count;
            return;
        }
        std::memcpy(Block + BlockFill, source, room);
        source += room;
        count -= room;
        Compress();
    }
    // Whole blocks are compressed straight from the caller's buffer: the outcome is that of
    // copying each into Block, compressing it and zeroing Block again, without the copies.
    if (count >= 64) {
        MD5CompressBlocks(State, source, count / 64);
        source += count & ~63u;
        count &= 63u;
    }
    if (count > 0) {
        std::memcpy(Block, source, count);
        BlockFill = count;
    }
}

void TMD5Hash::Compress() {
    MD5CompressBlocks(State, Block, 1);
    BlockFill = 0;
    std::memset(Block, 0, sizeof Block);
}

void TMD5Hash::Finish(void* digest) {
    if (!Ready)
        throw EHashError("Hash not initialized");

    // The bytes after the marker are already zero: Block is zero at and after BlockFill.
    Block[BlockFill] = 0x80;
    if (BlockFill >= 56)
        Compress();
    storeLittle(Block + 56, BitCountLow);
    storeLittle(Block + 60, BitCountHigh);
    Compress();

    auto* out = static_cast<unsigned char*>(digest);
    for (int i = 0; i < 4; ++i)
        storeLittle(out + 4 * i, State[i]);
    Wipe();
}

} // namespace sumbrook
