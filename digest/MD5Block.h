// The block buffer of an MD5 message, which the hash component and each lane of the lane set
// keep alike: the bytes of the message that do not yet make a whole 64-byte block, topped up from
// each next piece, with the piece's whole blocks handed on uncopied; and the end of the message,
// the padding apart from the length (RFC 1321, sections 3.1 and 3.2). Each owner keeps the
// message's length in its own form and compresses the block when it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sumbrook {

// A 32-bit word as MD5 writes it: its four bytes, lowest first.
inline void StoreLittleEndian(unsigned char* p, std::uint32_t word) {
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[2] = static_cast<unsigned char>(word >> 16);
    p[3] = static_cast<unsigned char>(word >> 24);
}

class TMD5Block {
public:
    static constexpr std::uint32_t Size = 64;

    // Bytes waiting in Block: 0 to 63, or Size for a whole block not yet compressed.
    std::uint32_t BlockFill = 0;
    // Every byte at or after BlockFill is zero (the block is emptied to zeros), so the zeros
    // of the padding need no writing.
    unsigned char Block[Size] = {};

    bool Whole() const { return BlockFill == Size; }

    // Tops up a block that holds part of one from the next piece of the message: takes the bytes
    // that complete it, or all the piece has when fewer; returns how many it took. An empty
    // block takes nothing: the piece's whole blocks are compressed where they are.
    std::size_t TopUp(const unsigned char* data, std::size_t size) {
        if (BlockFill == 0 || size == 0)
            return 0;
        const std::size_t take = size < Size - BlockFill ? size : Size - BlockFill;
        std::memcpy(Block + BlockFill, data, take);
        BlockFill += static_cast<std::uint32_t>(take);
        return take;
    }

    // How many whole blocks a piece of size bytes holds, topped up already.
    static std::size_t WholeBlocks(std::size_t size) { return size / Size; }

    // Keeps the bytes of a piece after its whole blocks: fewer than Size, into a block that holds
    // none by then (topped up and compressed, or never begun).
    void Keep(const unsigned char* data, std::size_t size) {
        if (size == 0)
            return;
        std::memcpy(Block + BlockFill, data, size);
        BlockFill += static_cast<std::uint32_t>(size);
    }

    // The block was compressed: it holds nothing.
    void Empty() {
        BlockFill = 0;
        std::memset(Block, 0, sizeof Block);
    }

    // 3.1, "a single '1' bit is appended to the message, and then '0' bits are appended so that
    // the length in bits of the padded message becomes congruent to 448, modulo 512": the 0x80
    // byte after the message's last bytes (BlockFill itself is not advanced). True when the
    // 64-bit length no longer fits behind it (56 bytes or more held): the block is then whole,
    // to be compressed and emptied before AppendLength.
    bool Pad() {
        Block[BlockFill] = 0x80;
        if (BlockFill < Size - 8)
            return false;
        BlockFill = Size;
        return true;
    }

    // 3.2, "a 64-bit representation of b (the length of the message before the padding bits
    // were added) is appended to the result", in bits, low-order word first, each little-endian:
    // the block's last 8 bytes. The block is then whole: the message's last block.
    void AppendLength(std::uint32_t low, std::uint32_t high) {
        StoreLittleEndian(Block + Size - 8, low);
        StoreLittleEndian(Block + Size - 4, high);
        BlockFill = Size;
    }
};

} // namespace sumbrook
