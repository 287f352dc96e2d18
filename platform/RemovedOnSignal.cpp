#include "RemovedOnSignal.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace sumbrook {

namespace {

// A place of the table: free, being filled, or holding a name the handler may remove.
enum TState : int { Free, Filling, Holding };

struct TPlace {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

// Few files are written at once: a list, and an export beside it.
std::array<TPlace, 16> places;

// Only unlink(2) and raise(3), which may be called in a handler. SA_RESETHAND has put the
// default action back, so the signal raised again ends the process once this returns.
extern "C" void removeHeldFiles(int signal) {
    for (TPlace& place : places)
        if (place.state.load(std::memory_order_acquire) == Holding)
            ::unlink(place.path);
    ::raise(signal);
}

} // namespace

void TRemovedOnSignal::Hold(const std::string& path) noexcept {
    Release();
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos)
        return;
    for (std::size_t i = 0; i < places.size(); ++i) {
        int expected = Free;
        if (!places[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
            continue;
        std::memcpy(places[i].path, path.c_str(), path.size() + 1);
        places[i].state.store(Holding, std::memory_order_release);
        m_place = static_cast<int>(i);
        return;
    }
}

void TRemovedOnSignal::Release() noexcept {
    if (m_place < 0)
        return;
    places[static_cast<std::size_t>(m_place)].state.store(Free, std::memory_order_release);
    m_place = -1;
}

void RemoveHeldFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeHeldFiles;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
        if (current.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
    }
}

} // namespace sumbrook
