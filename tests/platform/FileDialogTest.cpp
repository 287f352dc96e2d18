// Dialog filter strings and how a typed name is completed with an extension.
#include "platform/FileDialog.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

// The filter string alternates display text and patterns, split on '|'. A trailing text with no
// pattern part still becomes a choice, with an empty pattern list, and ';' splits one choice's
// patterns.
TEST(FileDialog, ParsesFilterStringsIntoChoices) {
    const std::vector<TFilterChoice> choices =
        ParseFilter("md5 Files (*.md5)|*.md5|Images (*.jpg;*.nef)|*.jpg;*.nef|Trailing");
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].text, "md5 Files (*.md5)");
    EXPECT_EQ(choices[0].patterns, std::vector<std::string>{"*.md5"});
    EXPECT_EQ(choices[1].patterns, (std::vector<std::string>{"*.jpg", "*.nef"}));
    EXPECT_EQ(choices[2].text, "Trailing");
    EXPECT_TRUE(choices[2].patterns.empty());
    EXPECT_TRUE(ParseFilter("").empty());
}

TEST(FileDialog, TurnsFilterStringsIntoQtNameFilters) {
    // Each choice's patterns are appended in parentheses even when its text already shows them,
    // and "*.*" becomes "*".
    EXPECT_EQ(QtNameFilters("md5 Files (*.md5)|*.md5|All Files (*.*)|*.*"),
              (QStringList{"md5 Files (*.md5) (*.md5)", "All Files (*.*) (*)"}));
    EXPECT_EQ(QtNameFilters("Images|*.jpg;*.nef"), QStringList{"Images (*.jpg *.nef)"});
}

TEST(FileDialog, CompletesANameWithoutExtensionFromTheChosenFilter) {
    TFileDialog save;
    save.Filter = "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*";
    save.DefaultExt = "md5";
    TFileDialog csv;
    csv.Filter = "Comma Delimited Files (*.csv)|*.csv";
    // DefaultExt deliberately differs from the only filter's pattern: the expected
    // "/t/results.csv" shows that the chosen filter's extension wins.
    csv.DefaultExt = "md5";
    struct Case {
        const TFileDialog* dialog;
        const char* name;
        int filter;
        const char* completed;
    };
    // Filter 1 is "*.*", which names no extension, so DefaultExt fills in. A dot in a folder name
    // or a leading dot does not count as an extension, and an empty name stays empty.
    for (const Case& c : {Case{&save, "/t/list", 0, "/t/list.md5"},
                          Case{&save, "/t/list", 1, "/t/list.md5"}, // the default under All Files
                          Case{&save, "/t/list.txt", 0, "/t/list.txt"},
                          Case{&save, "/t.d/list", 0, "/t.d/list.md5"},
                          Case{&save, "/t/.hidden", 0, "/t/.hidden.md5"},
                          Case{&csv, "/t/results", 0, "/t/results.csv"}, Case{&csv, "", 0, ""}}) {
        EXPECT_EQ(CompleteFileName(c.name, *c.dialog, c.filter), c.completed) << c.name;
    }
}

} // namespace
} // namespace sumbrook
