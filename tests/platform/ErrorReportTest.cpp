// The standard error report: the full-stop rule and the wrapper every handler runs in.
#include "platform/ErrorReport.h"

#include "platform/InOutError.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace sumbrook {
namespace {

TEST(ErrorReport, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    const std::pair<const char*, const char*> table[] = {
        {"File access denied", "File access denied."}, // a letter
        {"I/O error 32", "I/O error 32."},             // a digit
        {"Hash not initialized!", "Hash not initialized!"},
        {"Unable to write to (settings)", "Unable to write to (settings)"},
        {"Ends with a stop.", "Ends with a stop."},
        {"Ends with a comma,", "Ends with a comma,"},
        {"Ends with a slash/", "Ends with a slash/."},
        {"", ""},
    };
    for (const auto& [message, shown] : table)
        EXPECT_EQ(ErrorReportText(message), shown) << '"' << message << '"';
}

TEST(ErrorReport, GuardedReportsWhatEscapesAHandlerAndCarriesOn) {
    std::vector<std::string> reports;
    SetErrorReporter([&](const std::string& text) { reports.push_back(text); });
    EXPECT_TRUE(Guarded([] {}));
    EXPECT_FALSE(Guarded([] { throw EInOutError(5); }));
    EXPECT_FALSE(Guarded([] { throw std::runtime_error("Disk full"); }));
    SetErrorReporter(nullptr);
    EXPECT_EQ(reports, (std::vector<std::string>{"File access denied.", "Disk full."}));
}

} // namespace
} // namespace sumbrook
