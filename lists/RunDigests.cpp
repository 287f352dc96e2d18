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

void TRunDigests::Submit(int folder, std::string_view name, bool lookFirst) {
    if (m_engine)
        m_engine->Submit(folder, name, lookFirst);
    else
        m_waiting.push_back({folder, std::string(name), lookFirst});
}

std::size_t TRunDigests::Pending() const {
    return m_engine ? m_engine->Pending() : m_waiting.size();
}

TDigestResult TRunDigests::Next() {
    if (m_engine)
        return m_engine->Next();
    const TWaiting waiting = std::move(m_waiting.front());
    m_waiting.pop_front();
    return DigestFileAt(waiting.folder, waiting.name, &m_watch, waiting.lookFirst);
}

bool TRunDigests::NextReady(std::chrono::microseconds timeout) {
    return m_engine && m_engine->NextReady(timeout);
}

} // namespace sumbrook
