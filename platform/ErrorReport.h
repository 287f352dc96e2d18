// The standard error report: every handler runs inside Guarded, which shows the message of a
// failure that escapes it and returns to the event loop.
#pragma once

#include <functional>
#include <string>

namespace sumbrook {

// The message as the report shows it: a full stop is added when its last character sorts
// after "." (so a letter or digit gets one, "!" or ")" does not).
std::string ErrorReportText(const std::string& message);

// Shows one report; the window installs a message box, tests record the texts. Without one
// the report goes to standard error.
using TErrorReporter = std::function<void(const std::string& text)>;
void SetErrorReporter(TErrorReporter reporter);
void ReportError(const std::string& message);

// Runs work and reports any exception it throws; true when work finished without one.
bool Guarded(const std::function<void()>& work);

} // namespace sumbrook
