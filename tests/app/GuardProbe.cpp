// sumbrook-guard-probe: the single-instance guard as the program runs it, without a window, for
// tests that start real copies. It prints each step on a line of its own ("ready", "registered",
// "unguarded" for a copy that runs without the guard, "gave way", "asked to come forward",
// "error: <text>"; a copy asked with paths prints "open: <path>" for each after the request's
// line) and, once running, runs until it reads the line "exit" (or the end of input) on
// standard input.
//
// Usage: sumbrook-guard-probe [--busy] [--on-go] [--maximum=N] [--wait=MS]
//                             [--request-wait=MS] [--open=PATH...] [BLOCKNAME]
//   BLOCKNAME    the block to use; the probe's own executable path gives it when missing
//   --maximum=N  the maximum number of copies (1 when missing)
//   --wait=MS    how long a copy that gives way waits for the answer (the program's own wait
//                when missing), so that tests of that wait need not sit through the real one
//   --request-wait=MS  how long a running copy waits for a request to arrive whole (the
//                program's own wait when missing)
//   --busy       asked to come forward, stay busy until "exit" before answering, as a copy
//                whose event loop is held up by a long run
//   --on-go      print "ready" once started and check the block only after reading the line
//                "go", so that a test can let many copies check at the same moment
//   --open=PATH  a path to hand over to the running copy; given again, one more
#include "app/CheckPrevious.h"
#include "platform/ErrorReport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void printStep(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The lines of standard input, taken as they arrive or by waiting for the next one.
class StdinLines {
public:
    // The next line, waiting for it; nothing at the end of input.
    std::optional<std::string> Wait() {
        for (;;) {
            if (std::optional<std::string> line = takeLine())
                return line;
            if (m_ended || !readSome())
                return std::nullopt;
        }
    }

    // The lines complete after one read of what has arrived.
    std::vector<std::string> ReadAvailable() {
        std::vector<std::string> lines;
        readSome();
        while (std::optional<std::string> line = takeLine())
            lines.push_back(*line);
        return lines;
    }

    bool Ended() const { return m_ended; }

private:
    std::optional<std::string> takeLine() {
        const std::size_t end = m_pending.find('\n');
        if (end == std::string::npos)
            return std::nullopt;
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        return line;
    }

    bool readSome() {
        char buffer[256];
        ssize_t got;
        do
            got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            m_ended = true;
            return false;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    std::string m_pending;
    bool m_ended = false;
};

struct Options {
    std::string blockName;
    int maximum = 1;
    std::chrono::milliseconds wait = sumbrook::ComeForwardWait;
    std::chrono::milliseconds requestWait = sumbrook::RequestCompletionWait;
    bool busy = false;
    bool onGo = false;
    std::vector<std::string> open;
};

std::optional<Options> parseOptions(const QStringList& arguments) {
    Options options;
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--busy")) {
            options.busy = true;
        } else if (argument == QLatin1String("--on-go")) {
            options.onGo = true;
        } else if (argument.startsWith(QLatin1String("--maximum="))) {
            bool valid = false;
            options.maximum = argument.mid(10).toInt(&valid);
            if (!valid)
                return std::nullopt;
        } else if (argument.startsWith(QLatin1String("--open="))) {
            options.open.push_back(argument.mid(7).toStdString());
        } else if (argument.startsWith(QLatin1String("--request-wait="))) {
            bool valid = false;
            options.requestWait = std::chrono::milliseconds(argument.mid(15).toInt(&valid));
            if (!valid || options.requestWait.count() < 0)
                return std::nullopt;
        } else if (argument.startsWith(QLatin1String("--wait="))) {
            bool valid = false;
            options.wait = std::chrono::milliseconds(argument.mid(7).toInt(&valid));
            if (!valid || options.wait.count() < 0)
                return std::nullopt;
        } else if (argument.startsWith(QLatin1String("--")) || !options.blockName.empty()) {
            return std::nullopt;
        } else {
            options.blockName = argument.toStdString();
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    sumbrook::SetErrorReporter([](const std::string& text) { printStep("error: " + text); });
    const std::optional<Options> options = parseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fputs("usage: sumbrook-guard-probe [--busy] [--on-go] [--maximum=N] [--wait=MS] "
                   "[--request-wait=MS] [--open=PATH...] [BLOCKNAME]\n",
                   stderr);
        return 2;
    }

    StdinLines input;
    if (options->onGo) {
        printStep("ready");
        if (input.Wait() != std::optional<std::string>("go"))
            return 2;
    }
    const auto bringForward = [&](const std::vector<std::string>& paths) {
        printStep("asked to come forward");
        for (const std::string& path : paths)
            printStep("open: " + path);
        if (options->busy) {
            while (const std::optional<std::string> line = input.Wait())
                if (*line == "exit")
                    break;
            QCoreApplication::quit();
        }
    };

    std::optional<sumbrook::TInstanceGuard> guard;
    bool endNow = false;
    const bool started = sumbrook::Guarded([&] {
        guard.emplace(options->blockName.empty() ? sumbrook::BlockNameForExecutable()
                                                 : options->blockName,
                      options->wait, options->requestWait);
        endNow = guard->CheckPreviousInstance(bringForward, options->maximum, options->open);
    });
    if (!started)
        return 1;
    if (endNow) {
        printStep("gave way");
        return 0;
    }
    printStep(guard->IsRegistered() ? "registered" : "unguarded");

    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        for (const std::string& line : input.ReadAvailable())
            if (line == "exit")
                QCoreApplication::quit();
        if (input.Ended()) {
            notifier.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return application.exec();
}
