/*
 * Hands each call of the runs straight to one digest engine, built with the caller's watch and
 * thread count. CanSubmit is the only answer that is not passed through as is: it is the negation
 * of the engine's fullness.
 */
#include "RunDigests.h"

namespace sumbrook {

namespace {

// Default digest options with only the thread count set; 0 is passed on as it is.
TDigestOptions optionsWith(unsigned threads) {
    TDigestOptions options;
    options.threads = threads;
    return options;
}

} // namespace

TRunDigests::TRunDigests(TDigestWatch& watch, unsigned threads)
    : m_engine(&watch, optionsWith(threads)) {}

bool TRunDigests::CanSubmit() const {
    return !m_engine.Full();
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

std::optional<std::uint64_t> TRunDigests::OldestSize() const {
    return m_engine.OldestSize();
}

} // namespace sumbrook
