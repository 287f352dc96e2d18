// The standard error report: every handler runs inside Guarded, which shows the message of a
// failure that escapes it and returns to the event loop.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace sumbrook {

// The message as the report shows it: a full stop is added when its last character sorts
// after "." (so a letter or digit gets one, "!" or ")" does not).
std::string ErrorReportText(const std::string& message);
// The same, and when path is not empty, the path on a line of its own after it:
// "File access denied.\n/home/ann/ro/list.md5". The path stays one line whatever it holds: a
// line break in it is written "\x0A", as a name shows one.
std::string ErrorReportText(const std::string& message, const std::string& path);
// The report of a failure: its message, and the path of the file it concerns when it is an
// EInOutError that names one.
std::string ErrorReportText(const std::exception& error);

// Shows one report; the window installs a message box, tests record the texts. Without one
// the report goes to standard error.
using TErrorReporter = std::function<void(const std::string& text)>;
void SetErrorReporter(TErrorReporter reporter);
void ReportError(const std::string& message);
// Reports a failure as ErrorReportText(error) gives it.
void ReportError(const std::exception& error);

// Runs work and reports any exception it throws; true when work finished without one.
bool Guarded(const std::function<void()>& work);

} // namespace sumbrook
