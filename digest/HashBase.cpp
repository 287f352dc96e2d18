#include "HashBase.h"

namespace sumbrook {

THashBase::THashBase(QObject* owner)
    : QObject(owner) {}

// A subclass wipes its own state in its destructor; here the virtual slot already resolves to
// the base's Wipe, which keeps the rule for the base's own state.
THashBase::~THashBase() {
    if (Ready)
        THashBase::Wipe();
}

int THashBase::Id() const {
    return ClassId;
}
std::string THashBase::Algorithm() const {
    return std::string(ClassAlgorithm);
}
int THashBase::HashSize() const {
    return ClassHashSize;
}
bool THashBase::SelfCheck() const {
    return ClassSelfCheck();
}

void THashBase::Initialize() {}
void THashBase::Finish(void*) {}
void THashBase::Wipe() {}
void THashBase::Feed(const void*, std::uint32_t) {}

void THashBase::FeedStream(TReadStream& stream, std::uint32_t count) {
    constexpr std::uint32_t BufferSize = 8192;
    unsigned char buffer[BufferSize];
    for (std::uint32_t blocks = count >> 13; blocks > 0; --blocks)
        Feed(buffer, stream.Read(buffer, BufferSize));
    if (const std::uint32_t rest = count & (BufferSize - 1); rest != 0)
        Feed(buffer, stream.Read(buffer, rest));
}

void THashBase::FeedText(std::string_view text) {
    Feed(text.data(), static_cast<std::uint32_t>(text.size()));
}

} // namespace sumbrook
