// The MD5 message digest of RFC 1321 as a hash component.
#pragma once

#include "HashBase.h"
#include "MD5Block.h"

#include <cstdint>

namespace sumbrook {

// The block and its fill (Block, BlockFill) are those of the block buffer, a private base, so
// they keep the names of the component's fields.
class TMD5Hash final : public THashBase, private TMD5Block {
    Q_OBJECT

public:
    static constexpr int ClassId = 16;
    static constexpr std::string_view ClassAlgorithm = "MD5";
    static constexpr int ClassHashSize = 128;
    static constexpr std::uint32_t DigestBytes = ClassHashSize / 8;
    // The RFC 1321 answers for "abc" and the alphabet; both are always computed.
    static bool ClassSelfCheck();

    explicit TMD5Hash(QObject* owner = nullptr);
    ~TMD5Hash() override;

    int Id() const override;
    std::string Algorithm() const override;
    int HashSize() const override;
    bool SelfCheck() const override;

    void Initialize() override;
    void Finish(void* digest) override;
    void Wipe() override;
    void Feed(const void* buffer, std::uint32_t count) override;

private:
    friend struct TMD5HashProbe; // lets tests read and set the fields

    void Compress();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t State[4] = {};
};

} // namespace sumbrook
