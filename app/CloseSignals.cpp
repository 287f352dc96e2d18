#include "CloseSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace sumbrook {

namespace {

// The pipe's writing end, for the handler; -1 while no object catches the signals.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

// Nothing but write(2), which may be called in a handler; errno is kept for the code it broke
// into. A full pipe drops the byte: the bytes already in it make the same call.
extern "C" void writeSignal(int signal) {
    const int saved = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written =
        ::write(signalPipe.load(std::memory_order_relaxed), &number, 1);
    errno = saved;
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

TCloseSignals::TCloseSignals(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("pipe2");
    m_read = TFileHandle(ends[0]);
    m_write = TFileHandle(ends[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_read.Fd(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { takeSignals(); });
    int expected = -1;
    if (!signalPipe.compare_exchange_strong(expected, m_write.Fd()))
        throw std::logic_error("the close signals are caught already");

    struct sigaction action {};
    action.sa_handler = writeSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Caught); ++i) {
        if (::sigaction(Caught[i], &action, &m_replaced[i]) != 0) {
            const int error = errno;
            while (i-- > 0)
                ::sigaction(Caught[i], &m_replaced[i], nullptr);
            signalPipe.store(-1);
            errno = error;
            fail("sigaction");
        }
    }
}

TCloseSignals::~TCloseSignals() {
    for (std::size_t i = 0; i < std::size(Caught); ++i)
        ::sigaction(Caught[i], &m_replaced[i], nullptr);
    signalPipe.store(-1);
}

void TCloseSignals::takeSignals() {
    char numbers[64];
    ssize_t got;
    while ((got = ::read(m_read.Fd(), numbers, sizeof numbers)) > 0 || (got < 0 && errno == EINTR))
        for (ssize_t i = 0; i < got; ++i)
            if (m_onSignal)
                m_onSignal(static_cast<unsigned char>(numbers[i]));
}

} // namespace sumbrook
