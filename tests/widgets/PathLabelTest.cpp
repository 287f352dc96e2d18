// The path label: a long path is shortened in the middle, a short one shown whole.
#include "widgets/PathLabel.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

// At 150 pixels the path must be shortened: exactly one U+2026 ellipsis, a non-empty head and tail
// taken from the path's start and end, a width within the label, while Text() still returns the
// whole path.
TEST(PathLabelTest, LongPathIsElidedInTheMiddle) {
    TPathLabel label;
    label.resize(150, 20);
    const QString path = QStringLiteral("/home/user/Pictures/2011/holiday/far/away/summary.md5");
    label.SetText(path);
    EXPECT_EQ(label.Text(), path);
    const QString shown = label.ShownText();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    const QStringList halves = shown.split(QChar(0x2026));
    ASSERT_EQ(halves.size(), 2);
    EXPECT_FALSE(halves[0].isEmpty());
    EXPECT_FALSE(halves[1].isEmpty());
    EXPECT_TRUE(path.startsWith(halves[0]));
    EXPECT_TRUE(path.endsWith(halves[1]));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 150);
}

TEST(PathLabelTest, ShortPathIsShownWholeAndOnOneLine) {
    TPathLabel label;
    label.resize(400, 20);
    label.SetText(QStringLiteral("/tmp/a.md5"));
    EXPECT_EQ(label.ShownText(), QStringLiteral("/tmp/a.md5"));
    // The newline becomes a space, and the ampersand and tags are shown as they stand rather than
    // read as markup.
    label.SetText(QStringLiteral("/tmp/two\nlines &x <b>b</b>"));
    EXPECT_EQ(label.ShownText(), QStringLiteral("/tmp/two lines &x <b>b</b>"));
}

// With no background fill the parent shows through.
TEST(PathLabelTest, BackgroundIsTransparent) {
    TPathLabel label;
    EXPECT_FALSE(label.autoFillBackground());
}

} // namespace
} // namespace sumbrook
