#include "ErrorReport.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace sumbrook {

namespace {
TErrorReporter& installedReporter() {
    static TErrorReporter reporter;
    return reporter;
}
} // namespace

std::string ErrorReportText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void SetErrorReporter(TErrorReporter reporter) {
    installedReporter() = std::move(reporter);
}

void ReportError(const std::string& message) {
    const std::string text = ErrorReportText(message);
    if (const TErrorReporter& reporter = installedReporter())
        reporter(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

bool Guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        ReportError(error.what());
    } catch (...) {
        ReportError("Unknown error");
    }
    return false;
}

} // namespace sumbrook
