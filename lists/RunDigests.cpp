#include "RunDigests.h"

namespace sumbrook {

TRunDigests::TRunDigests(TDigestWatch& watch)
    : m_engine(&watch) {}

bool TRunDigests::CanSubmit() const {
    return m_engine.Pending() < m_engine.Capacity();
}

void TRunDigests::Submit(int folder, std::string_view name, bool lookFirst) {
    m_engine.Submit(folder, name, lookFirst);
}

std::size_t TRunDigests::Pending() const {
    return m_engine.Pending();
}

TDigestResult TRunDigests::Next() {
    return m_engine.Next();
}

bool TRunDigests::NextReady(std::chrono::microseconds timeout) {
    return m_engine.NextReady(timeout);
}

} // namespace sumbrook
