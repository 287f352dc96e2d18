// The standard error report: the full-stop rule and the wrapper every handler runs in.
#include "platform/ErrorReport.h"

#include "platform/DisplayText.h"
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

// The path goes on a line of its own, and stays one line: a message box shows each line as a
// name, so "\x0A" reads as the path's line break does in a name.
TEST(ErrorReport, PutsThePathAnErrorNamesOnALineOfItsOwn) {
    struct Case {
        const char* message;
        std::string path;
        const char* shown;
    };
    const Case cases[] = {
        {"File access denied", "/home/ann/ro/list.md5",
         "File access denied.\n/home/ann/ro/list.md5"},
        {"Stopped!", "/a", "Stopped!\n/a"},
        {"Disk full", "", "Disk full."},
        {"File not found", "/two\nlines\n", "File not found.\n/two\\x0Alines\\x0A"},
        {"I/O error 5", "/caf\xE9\r", "I/O error 5.\n/caf\xE9\r"}, // bytes as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorReportText(c.message, c.path), c.shown);
    }
    // The box shows the path on its line as any name is shown.
    EXPECT_EQ(DisplayMessage(ErrorReportText("Disk full", "/a\nb\xE2\x80\x8B\tc")).toStdString(),
              "Disk full.\n/a\\x0Ab\\u200B\\x09c");
}

TEST(ErrorReport, GuardedReportsWhatEscapesAHandlerAndCarriesOn) {
    std::vector<std::string> reports;
    SetErrorReporter([&](const std::string& text) { reports.push_back(text); });
    EXPECT_TRUE(Guarded([] {}));
    EXPECT_FALSE(Guarded([] { throw EInOutError(5); }));
    EXPECT_FALSE(Guarded([] { throw std::runtime_error("Disk full"); }));
    EXPECT_FALSE(Guarded([] {
        EInOutError error(2);
        error.NamePath("/lists/week.md5");
        throw error;
    }));
    SetErrorReporter(nullptr);
    EXPECT_EQ(reports, (std::vector<std::string>{"File access denied.", "Disk full.",
                                                 "File not found.\n/lists/week.md5"}));
}

} // namespace
} // namespace sumbrook
