#include "RunDigests.h"

namespace sumbrook {

TRunDigests::TRunDigests(TDigestWatch& watch, TDigestWay way)
    : m_watch(watch) {
    if (way == TDigestWay::Engine)
        m_engine.emplace(&watch);
}

bool TRunDigests::CanSubmit() const {
    return m_engine ? m_engine->Pending() < m_engine->Capacity() : m_waiting.empty();
}

void TRunDigests::Submit(int folder, std::string_view name) {
    if (m_engine)
        m_engine->Submit(folder, name);
    else
        m_waiting.emplace_back(folder, std::string(name));
}

std::size_t TRunDigests::Pending() const {
    return m_engine ? m_engine->Pending() : m_waiting.size();
}

TDigestResult TRunDigests::Next() {
    if (m_engine)
        return m_engine->Next();
    const auto [folder, name] = std::move(m_waiting.front());
    m_waiting.pop_front();
    return DigestFileAt(folder, name, &m_watch);
}

bool TRunDigests::NextReady(std::chrono::microseconds timeout) {
    return m_engine && m_engine->NextReady(timeout);
}

} // namespace sumbrook
