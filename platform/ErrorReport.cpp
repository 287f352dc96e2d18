/*
 * Builds report texts from messages and exceptions, adding a final full stop and the path the
 * failure concerns, and sends each one through a single process-wide reporter that
 * SetErrorReporter replaces. Guarded catches what a handler throws and reports it the same way.
 */
#include "ErrorReport.h"

#include "InOutError.h"

#include <cstdio>
#include <utility>

namespace sumbrook {

namespace {

// A function-local static, so every report shares one reporter, and it is empty until
// SetErrorReporter installs one.
TErrorReporter& installedReporter() {
    static TErrorReporter reporter;
    return reporter;
}

void show(const std::string& text) {
    if (const TErrorReporter& reporter = installedReporter())
        reporter(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

std::string ErrorReportText(const std::string& message) {
    // The cast to unsigned makes UTF-8 bytes (0x80 and up) also sort after "." and get a full
    // stop. An empty message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

std::string ErrorReportText(const std::string& message, const std::string& path) {
    std::string text = ErrorReportText(message);
    if (path.empty())
        return text;
    text += '\n';
    // Only '\n' is escaped; every other byte, '\r' included, is copied as it is.
    for (const char c : path) {
        if (c == '\n')
            text += "\\x0A";
        else
            text += c;
    }
    return text;
}

std::string ErrorReportText(const std::exception& error) {
    const auto* inOut = dynamic_cast<const EInOutError*>(&error);
    // Any other exception, or an EInOutError without a path, gives the message alone.
    return ErrorReportText(error.what(), inOut ? inOut->Path() : std::string());
}

void SetErrorReporter(TErrorReporter reporter) {
    installedReporter() = std::move(reporter);
}

void ReportError(const std::string& message) {
    show(ErrorReportText(message));
}

void ReportError(const std::exception& error) {
    show(ErrorReportText(error));
}

bool Guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        ReportError(error);
    } catch (...) {
        // A throw that is not a std::exception is shown as "Unknown error." once the full stop
        // rule runs.
        ReportError("Unknown error");
    }
    return false;
}

} // namespace sumbrook
