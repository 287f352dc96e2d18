// The result line split both exports use.
#include "export/ResultLine.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

TEST(SplitResultLine, TakesTheStatusBeforeTheFirstColonAndThePathFromTwoPastIt) {
    struct Case {
        const char* line;
        const char* status;
        const char* path;
    };
    for (const Case& c : {
             Case{"File OK: /a/b", "File OK", "/a/b"},
             Case{"ERROR - File Changed!: /x", "ERROR - File Changed!", "/x"},
             Case{"ERROR - Missing File!: ", "ERROR - Missing File!", ""},
             Case{"ERROR - Missing File!: /p: q", "ERROR - Missing File!", "/p: q"},
             Case{"ERROR - Unreadable File!: rel/a,b", "ERROR - Unreadable File!", "rel/a,b"},
             Case{"File OK:", "File OK", ""},
             Case{"File OK: /tab\there", "File OK", "/tab\there"},
             // Never in the results view, but the rule holds for it too.
             Case{"no colon", "", "o colon"},
             Case{"", "", ""},
         }) {
        SCOPED_TRACE(c.line);
        const TResultLine split = SplitResultLine(c.line);
        EXPECT_EQ(split.status, c.status);
        EXPECT_EQ(split.path, c.path);
    }
}

} // namespace
} // namespace sumbrook
