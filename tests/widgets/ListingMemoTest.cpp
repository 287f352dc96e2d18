// The creation run's listing: lines kept byte for byte, painted without a gutter on its own
// background, following the last line, and repainted at once at most once per interval.
#include "widgets/ListingMemo.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Builds a 300 by 80 memo holding only the given bytes and grabs its viewport, which renders even
// though the memo is never shown; two inputs that display the same text give equal images.
QImage paintedLine(const std::string& bytes) {
    TListingMemo memo;
    memo.resize(300, 80);
    memo.AppendLine(bytes);
    return memo.viewport()->grab().toImage();
}

TEST(ListingMemoTest, StartsEmptyAndKeepsEveryLineByteForByte) {
    TListingMemo memo;
    EXPECT_EQ(memo.LineCount(), 0);
    // Each of these must come back unchanged: an empty line, a tab, a lone Latin-1 byte, a
    // terminal escape, CR and LF inside one line, a NUL (the s suffix keeps the zero byte, which a
    // plain literal would end at) and a UTF-8 line separator.
    const std::vector<std::string> lines = {"",
                                            "0CC175B9C0F1B6A831C399E269772661 */a\tb",
                                            "X */caf\xe9",
                                            "X */\x1b]0;t\x07",
                                            "X */a\rb\nc",
                                            "X */\0"s,
                                            "X */\xe2\x80\xa8"};
    for (const std::string& line : lines)
        memo.AppendLine(line);
    // Asserted rather than expected because the loop below indexes lines by row and would read
    // past the vector on a shorter list.
    ASSERT_EQ(memo.LineCount(), static_cast<int>(lines.size()));
    for (int row = 0; row < memo.LineCount(); ++row)
        EXPECT_EQ(memo.Line(row), lines[static_cast<std::size_t>(row)]) << row;
    memo.Clear();
    EXPECT_EQ(memo.LineCount(), 0);
}

// Unlike the results view, the memo takes the application font and has no gutter.
TEST(ListingMemoTest, WindowFontOwnBackgroundNoGutter) {
    TListingMemo memo;
    EXPECT_EQ(memo.font(), QApplication::font(&memo));
    EXPECT_EQ(memo.GutterWidth(), 0);
    EXPECT_TRUE(memo.focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The bottom-right viewport pixel lies far from the short text, so it can only show the
    // background colour.
    const QColor green(0xD6, 0xE7, 0xD1);
    memo.SetBackgroundColor(green);
    EXPECT_EQ(memo.BackgroundColor(), green);
    memo.resize(300, 100);
    memo.AppendLine("MMMM");
    const QImage image = memo.viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), green);
    // The text starts within a few pixels of the left edge.
    int ink = 0;
    // Any pixel in the first 12 columns of the top row that is not the background is ink, so the
    // text begins there and not after a gutter.
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < memo.RowHeight(); ++y)
            ink += image.pixelColor(x, y) != green;
    EXPECT_GT(ink, 0);
}

// A tab paints as four spaces and an escape byte as \x1B; the last check shows the tab is not
// simply dropped.
TEST(ListingMemoTest, PaintsTabsAndControlsAsTheResultsViewDoes) {
    EXPECT_EQ(paintedLine("\tX"), paintedLine("    X"));
    EXPECT_EQ(paintedLine("a\x1b"), paintedLine("a\\x1B"));
    EXPECT_NE(paintedLine("\tX"), paintedLine("X"));
}

// A shown listing whose clock the test sets, with its paint events counted.
class ListingRepaintTest : public testing::Test {
protected:
    // The clock returns the fixture's now, so each test decides when appends happen; the memo is
    // shown so that paints really occur.
    ListingRepaintTest() {
        memo.SetClock([this] { return now; });
        memo.resize(300, 120);
        memo.show();
    }

    // Pending paints from showing are handled before the counter is attached, so it starts from
    // zero.
    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
        QCoreApplication::processEvents();
        paints = std::make_unique<test::PaintCounter>(memo.viewport());
    }

    // Appends a line at the given time and asks for the repaint, as the run does per file.
    void fileAt(std::chrono::milliseconds at) {
        // The time is taken as an offset from the steady clock's epoch; only differences between
        // steps matter.
        now = std::chrono::steady_clock::time_point(at);
        memo.AppendLine("line " + std::to_string(memo.LineCount()));
        // Paints at once only when the interval has passed since the last paint; otherwise the
        // line stays unpainted for now.
        memo.RepaintNow();
    }

    std::chrono::steady_clock::time_point now{};
    TListingMemo memo;
    std::unique_ptr<test::PaintCounter> paints;
};

TEST_F(ListingRepaintTest, AtMostOneRepaintPerInterval) {
    EXPECT_EQ(memo.RepaintInterval(), 16ms);
    struct Step {
        std::chrono::milliseconds at;
        int paintsAfter;
    };
    // With 16 ms: 1000 paints; 1005 and 1015 are under 16 ms after 1000 and are skipped; 1016 is
    // exactly 16 ms later and paints, so equal counts as passed; 1020 is skipped; 1040 and 1056
    // are at least 16 ms after the previous paint. Skipped steps do not move the reference.
    const Step steps[] = {{1000ms, 1}, {1005ms, 1}, {1015ms, 1}, {1016ms, 2},
                          {1020ms, 2}, {1040ms, 3}, {1056ms, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        fileAt(step.at);
        EXPECT_EQ(paints->count, step.paintsAfter);
    }
}

// With a 100 ms interval: 0 ms paints, a flush with nothing skipped paints nothing, 50 ms is
// skipped, the next flush paints it, and a second flush again has nothing to do.
TEST_F(ListingRepaintTest, FlushPaintsOnlyWhatWasSkipped) {
    memo.SetRepaintInterval(100ms);
    fileAt(0ms);
    ASSERT_EQ(paints->count, 1);
    memo.Flush();
    EXPECT_EQ(paints->count, 1);
    fileAt(50ms);
    EXPECT_EQ(paints->count, 1);
    memo.Flush();
    EXPECT_EQ(paints->count, 2);
    memo.Flush();
    EXPECT_EQ(paints->count, 2);
}

// Steps 20 ms apart all exceed 16 ms, so every append paints; by then the memo has scrolled so row
// 99 lies wholly inside the viewport.
TEST_F(ListingRepaintTest, TheNewLineIsInViewWhenPainted) {
    for (int file = 0; file < 100; ++file)
        fileAt(std::chrono::milliseconds(file * 20));
    ASSERT_EQ(paints->count, 100);
    const QRect last = memo.RowRect(99);
    EXPECT_TRUE(memo.viewport()->rect().contains(last)) << last.y();
    EXPECT_GT(memo.TopRow(), 0);
}

// The append itself paints nothing; the paint only comes once qWaitFor runs the event loop.
TEST_F(ListingRepaintTest, AppendingAloneDoesNotPaint) {
    memo.AppendLine("line");
    EXPECT_EQ(paints->count, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints->count > 0; }));
}

} // namespace
} // namespace sumbrook
