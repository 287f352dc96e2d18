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

    // Bytes that complete a block begun by an earlier Feed go into it first. Whole blocks are
    // then compressed straight from the caller's buffer: the outcome is that of copying each
    // into Block, compressing it and zeroing Block again, without the copies. The rest waits.
    const auto* source = static_cast<const unsigned char*>(buffer);
    const std::size_t taken = TopUp(source, count);
    source += taken;
    count -= static_cast<std::uint32_t>(taken);
    if (Whole())
        Compress();
    if (const std::size_t blocks = WholeBlocks(count); blocks > 0) {
        MD5CompressBlocks(State, source, blocks);
        source += blocks * Size;
        count -= static_cast<std::uint32_t>(blocks * Size);
    }
    Keep(source, count);
}

void TMD5Hash::Compress() {
    MD5CompressBlocks(State, Block, 1);
    Empty();
}

void TMD5Hash::Finish(void* digest) {
    if (!Ready)
        throw EHashError("Hash not initialized");

    // The bytes after the marker are already zero: Block is zero at and after BlockFill.
    if (Pad())
        Compress();
    AppendLength(BitCountLow, BitCountHigh);
    Compress();

    auto* out = static_cast<unsigned char*>(digest);
    for (int i = 0; i < 4; ++i)
        StoreLittleEndian(out + 4 * i, State[i]);
    Wipe();
}

} // namespace sumbrook
