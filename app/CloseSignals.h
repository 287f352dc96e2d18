// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in the terminal, the terminal closed) made
// into a call on the Qt thread, so that the program ends as its close button ends it. The
// handler only writes the signal's number to a pipe; a socket notifier reads it in the event
// loop and makes the call there.
#pragma once

#include "platform/FileHandle.h"

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace sumbrook {

class TCloseSignals {
public:
    // Catches the three signals for as long as it lives; onSignal gets each one's number, on
    // the thread that made this object. One at a time per process. Throws std::system_error
    // when the pipe or a handler cannot be set up.
    explicit TCloseSignals(std::function<void(int signal)> onSignal);
    // Puts back the handlers it replaced.
    ~TCloseSignals();
    TCloseSignals(const TCloseSignals&) = delete;
    TCloseSignals& operator=(const TCloseSignals&) = delete;

    static constexpr int Caught[] = {SIGTERM, SIGINT, SIGHUP};

private:
    void takeSignals();

    std::function<void(int)> m_onSignal;
    TFileHandle m_read;
    TFileHandle m_write;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_replaced[std::size(Caught)]{};
};

} // namespace sumbrook
