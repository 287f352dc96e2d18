// How the runs hand what they make to the page's thread a batch at a time: one task for many
// entries or rows, their texts gathered in one buffer and made into strings again on the page's
// thread, which so frees only what it made itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace sumbrook {

// When a batch is due: once it holds MaxItems, or its oldest item has waited MaxWait, looked at
// as each is added.
class TBatchDue {
public:
    static constexpr std::size_t MaxItems = 1024;
    static constexpr std::chrono::milliseconds MaxWait{5};

    // An item was added to a batch that now holds count; true when the batch is due.
    bool Added(std::size_t count) {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (count == 1)
            m_oldest = now;
        return count >= MaxItems || now - m_oldest >= MaxWait;
    }

private:
    std::chrono::steady_clock::time_point m_oldest;
};

// A batch's gathered texts, taken back in the order they were gathered.
class TGatheredTexts {
public:
    explicit TGatheredTexts(std::string_view texts)
        : m_rest(texts) {}

    std::string Take(std::size_t size) {
        std::string taken(m_rest.substr(0, size));
        m_rest.remove_prefix(taken.size());
        return taken;
    }

private:
    std::string_view m_rest;
};

} // namespace sumbrook
