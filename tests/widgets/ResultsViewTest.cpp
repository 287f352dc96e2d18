// The results view: lines kept byte for byte, how their bytes are shown, one marker per row drawn
// only beside rows that hold a line, the widening gutter, and appending without painting.
#include "widgets/ResultsView.h"

#include "WidgetTestSupport.h"
#include "platform/DisplayText.h"
#include "widgets/MarkerImages.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;

// The first two marker images are pure green and pure red.
const QColor Green(0x00, 0xFF, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

// The area is clipped to the image first, so a row rectangle that overhangs the image is never
// read out of bounds.
int countPixels(const QImage& image, const QRect& area, const QColor& colour) {
    int found = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            found += image.pixelColor(x, y) == colour;
    return found;
}

// A shown, emptied view with the marker images, tall enough for ten rows or more and wide
// enough for the right margin.
class ResultsViewTest : public testing::Test {
protected:
    // A new view holds one empty line, so it is cleared; it is shown so that scroll bars and
    // paints act as in use.
    ResultsViewTest() {
        view.SetImages(&images);
        view.resize(800, 300);
        view.Clear();
        view.show();
    }

    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
    }

    QImage paint() { return view.viewport()->grab().toImage(); }
    QRect gutter() const { return QRect(0, 0, view.GutterWidth(), view.viewport()->height()); }
    // Samples the centre of a row's marker square, which is its colour when a marker is drawn.
    QColor markerAt(const QImage& image, int row) const {
        return image.pixelColor(view.MarkerRect(row).center());
    }
    void append(int count) {
        for (int i = 0; i < count; ++i)
            view.AppendLine("File OK: /data/" + std::to_string(i));
    }

    TImageList images;
    TResultsView view;
};

// Lines a run can append that must come back exactly as they went in.
const std::vector<std::string> AwkwardLines = {
    "",
    "File OK: /a\tb",
    "File OK: /caf\xe9",
    "File OK: /\xff\xfe\x80",
    "File OK: /\x1b[31mred",
    "File OK: /a\rb\nc",
    "File OK: /nul\0byte"s,
    "File OK: /\xe2\x80\xae"
    "gnp.exe",
    "File OK: /" + std::string(5000, 'x'),
};

// A fresh view starts with one empty line; after Clear none is left and even row 0 throws.
TEST(ResultsViewStartTest, HoldsOneEmptyLineUntilCleared) {
    TResultsView view;
    ASSERT_EQ(view.LineCount(), 1);
    EXPECT_EQ(view.Line(0), "");
    view.Clear();
    EXPECT_EQ(view.LineCount(), 0);
    EXPECT_THROW(view.Line(0), std::out_of_range);
}

// The default gutter of 38 pixels holds line numbers up to 99.
TEST(ResultsViewStartTest, MonospacedBlackOnWhiteFocusableBothScrollBars) {
    const TResultsView view;
    EXPECT_EQ(QFontInfo(view.font()).family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(QFontInfo(view.font()).pixelSize(), 13);
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_TRUE(view.focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view.GutterWidth(), 38);
}

TEST_F(ResultsViewTest, KeepsEveryLineByteForByte) {
    for (const std::string& line : AwkwardLines)
        view.AppendLine(line);
    ASSERT_EQ(view.LineCount(), static_cast<int>(AwkwardLines.size()));
    for (int row = 0; row < view.LineCount(); ++row)
        EXPECT_EQ(view.Line(row), AwkwardLines[static_cast<std::size_t>(row)]) << row;
    // One past the end and -1 both throw.
    EXPECT_THROW(view.Line(view.LineCount()), std::out_of_range);
    EXPECT_THROW(view.Line(-1), std::out_of_range);
}

// Only the first marker set on a row counts: row 0 stays 0 after 1 is set, row 1 stays 1 after 0.
// Each marker is a 10 by 10 square, so one of each colour gives 100 pixels.
TEST_F(ResultsViewTest, ARowKeepsItsFirstMarker) {
    append(2);
    view.SetMarker(0, 0);
    view.SetMarker(0, 1);
    view.SetMarker(1, 1);
    view.SetMarker(1, 0);
    EXPECT_EQ(view.Marker(0), 0);
    EXPECT_EQ(view.Marker(1), 1);
    EXPECT_EQ(view.Marker(2), std::nullopt);
    const QImage image = paint();
    EXPECT_EQ(markerAt(image, 0), Green);
    EXPECT_EQ(markerAt(image, 1), Red);
    EXPECT_EQ(countPixels(image, gutter(), Green), 100);
    EXPECT_EQ(countPixels(image, gutter(), Red), 100);
}

// Markers may be set for negative rows and for rows not yet appended; they are stored but drawn
// only beside a row that holds a line. After two appends row 1 shows green, after four row 3 shows
// red, and row -1 is never drawn.
TEST_F(ResultsViewTest, MarkersBeyondTheLinesWaitUntilTheRowsArrive) {
    view.SetMarker(-1, 0);
    view.SetMarker(-4, 1);
    view.SetMarker(1, 0);
    view.SetMarker(3, 1);
    EXPECT_EQ(view.Marker(-1), 0);
    EXPECT_EQ(view.Marker(-4), 1);
    QImage image = paint();
    EXPECT_EQ(countPixels(image, gutter(), Green), 0);
    EXPECT_EQ(countPixels(image, gutter(), Red), 0);

    append(2);
    image = paint();
    EXPECT_EQ(markerAt(image, 1), Green);
    EXPECT_EQ(countPixels(image, gutter(), Green), 100);
    EXPECT_EQ(countPixels(image, gutter(), Red), 0);

    append(2);
    image = paint();
    EXPECT_EQ(markerAt(image, 3), Red);
    EXPECT_EQ(countPixels(image, gutter(), Red), 100);
    EXPECT_EQ(view.Marker(-1), 0);
}

// Clear drops the lines and keeps the markers. With no lines, row 0 still draws its marker and
// number, while row 1 draws nothing.
TEST_F(ResultsViewTest, ClearKeepsMarkersAndTheEmptyViewDrawsRowZero) {
    append(2);
    view.SetMarker(0, 0);
    view.SetMarker(1, 1);
    view.Clear();
    EXPECT_EQ(view.LineCount(), 0);
    EXPECT_EQ(view.Marker(0), 0);
    EXPECT_EQ(view.Marker(1), 1);

    const QImage image = paint();
    EXPECT_EQ(markerAt(image, 0), Green);
    EXPECT_EQ(countPixels(image, gutter(), Red), 0);
    // Row 0 shows its line number; row 1's gutter is bare (its edge line aside).
    const QColor bare = image.pixelColor(view.GutterWidth() / 2, view.RowRect(1).center().y());
    // The rightmost gutter column is left out because it holds the edge line.
    const QRect inner = gutter().adjusted(0, 0, -1, 0);
    const QRect row0 = view.RowRect(0) & inner;
    const QRect row1 = view.RowRect(1) & inner;
    // Row 0 has a 100-pixel marker and ink from its number, so fewer than its area minus 100
    // pixels are bare.
    EXPECT_LT(countPixels(image, row0, bare), row0.width() * row0.height() - 100);
    EXPECT_EQ(countPixels(image, row1, bare), row1.width() * row1.height());
}

// ClearMarkers empties the markers but keeps the lines; after it, a row can take a new first
// marker.
TEST_F(ResultsViewTest, ClearMarkersRemovesThemAndKeepsTheLines) {
    append(3);
    view.SetMarker(0, 0);
    view.SetMarker(2, 1);
    view.ClearMarkers();
    EXPECT_EQ(view.LineCount(), 3);
    EXPECT_EQ(view.Marker(0), std::nullopt);
    EXPECT_EQ(view.Marker(2), std::nullopt);
    const QImage image = paint();
    EXPECT_EQ(countPixels(image, gutter(), Green), 0);
    EXPECT_EQ(countPixels(image, gutter(), Red), 0);
    view.SetMarker(0, 1);
    EXPECT_EQ(view.Marker(0), 1);
}

// Only checks that a marker with index 2 draws neither green nor red pixels.
TEST_F(ResultsViewTest, NoImageForAnIndexTheListLacks) {
    append(1);
    view.SetMarker(0, 2);
    const QImage image = paint();
    EXPECT_EQ(countPixels(image, gutter(), Green) + countPixels(image, gutter(), Red), 0);
}

// Rows come in during a verification: the view shows the newest, unless the user scrolled back
// to read, and then it keeps his place until he returns to the end.
TEST_F(ResultsViewTest, FollowsTheNewestRowUnlessScrolledAway) {
    view.Clear();
    // 200 rows overflow the viewport; paint() lets layout run, after which the bar sits at its
    // maximum because the view follows the newest row.
    append(200);
    paint();
    QScrollBar& bar = *view.verticalScrollBar();
    EXPECT_GT(bar.value(), 0);
    EXPECT_EQ(bar.value(), bar.maximum());

    // Scrolled back to 10, the view keeps that place while 50 more rows arrive.
    bar.setValue(10);
    append(50);
    paint();
    EXPECT_EQ(bar.value(), 10);
    EXPECT_GT(bar.maximum(), 10);

    // Back at the end, following resumes: 200 plus 50 plus 50 rows are 300, and the visible rows
    // end at the last.
    bar.setValue(bar.maximum());
    append(50);
    paint();
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(view.TopRow() + view.viewport()->height() / view.RowHeight(), 300);
}

TEST_F(ResultsViewTest, GutterWidensWhenLineNumbersNeedRoom) {
    append(99);
    EXPECT_EQ(view.GutterWidth(), 38);
    append(9999 - 99);
    const int fourDigits = view.GutterWidth();
    append(1);
    const int fiveDigits = view.GutterWidth();
    EXPECT_GT(fiveDigits, fourDigits);
    // The widest number fits between the marker and the edge.
    const qreal number = QFontMetricsF(view.font()).horizontalAdvance(QStringLiteral("10000"));
    // The marker, then the number, must fit inside the gutter width.
    EXPECT_LE(view.MarkerRect(0).right() + 1 + number, fiveDigits);

    // The painted gutter is as wide as reported; the text area starts right after it. The view
    // has followed the rows to the last; row 0 is back at the top.
    view.SetMarker(0, 0);
    paint();
    // Appending had followed to the last row, so the view is scrolled back to row 0 to see its
    // marker.
    view.verticalScrollBar()->setValue(0);
    const QImage image = paint();
    const int middle = view.RowRect(0).center().y();
    const QColor strip = image.pixelColor(view.MarkerRect(0).left(), 1);
    EXPECT_NE(strip, QColor(Qt::white));
    // The gutter's colour reaches to two pixels short of its reported width, where the edge line
    // sits.
    EXPECT_EQ(image.pixelColor(fiveDigits - 2, 1), strip);
    // One pixel past the gutter the text area's white begins.
    EXPECT_EQ(image.pixelColor(fiveDigits + 1, middle), QColor(Qt::white));
    EXPECT_EQ(markerAt(image, 0), Green);
}

// A case: the bytes given, the text drawn for them, and the number of display columns they take.
struct Shown {
    const char* name;
    std::string bytes;
    const char* utf8; // the text drawn, as UTF-8
    int columns;
};

// clang-format off
const Shown ShownCases[] = {
    {"empty", "", "", 0},
    {"plain", "File OK: /a", "File OK: /a", 11},
    {"tab at start", "\tx", "    x", 5},
    {"tab after one", "a\tb", "a   b", 5},
    {"tab after three", "abc\t", "abc ", 4},
    {"tab after four", "abcd\te", "abcd    e", 9},
    {"two tabs", "\t\t", "        ", 8},
    {"escape", "\x1b[0m", "\\x1B[0m", 7},
    {"tab after escape", "\x1b\tx", "\\x1B    x", 9},
    {"carriage return", "a\rb", "a\\x0Db", 6},
    {"line feed", "a\nb", "a\\x0Ab", 6},
    {"nul", "a\0b"s, "a\\x00b", 6},
    {"delete", "\x7f", "\\x7F", 4},
    {"C1 next line", "\xc2\x85", "\\u0085", 6},
    {"line separator", "\xe2\x80\xa8", "\\u2028", 6},
    {"paragraph separator", "\xe2\x80\xa9", "\\u2029", 6},
    {"right-to-left override", "a\xe2\x80\xae" "b", "a\\u202Eb", 8},
    {"left-to-right embedding", "\xe2\x80\xaa", "\\u202A", 6},
    {"first isolate", "\xe2\x81\xa8", "\\u2068", 6},
    {"pop isolate", "\xe2\x81\xa9", "\\u2069", 6},
    {"UTF-8 accent", "caf\xc3\xa9", "caf\xc3\xa9", 4},
    {"UTF-8 outside the BMP", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!", 2},
    {"Latin-1 byte", "caf\xe9", "caf\\xE9", 7},
    {"lone continuation", "\x80", "\\x80", 4},
    {"overlong slash", "\xc0\xaf", "\\xC0\\xAF", 8},
    {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", 12},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", 16},
    {"cut short", "\xe2\x82", "\\xE2\\x82", 8},
    {"cut short before ASCII", "\xe2\x82z", "\\xE2\\x82z", 9},
};
// clang-format on

TEST(DisplayTextTest, ShowsEveryByteOnOneLine) {
    for (const Shown& shown : ShownCases) {
        SCOPED_TRACE(shown.name);
        // The shown text and its column count are checked for every case.
        EXPECT_EQ(DisplayText(shown.bytes), QString::fromUtf8(shown.utf8));
        EXPECT_EQ(DisplayColumns(shown.bytes), shown.columns);
    }
}

// Clear drops the starting empty line, so the view holds only the given bytes.
QImage paintedLine(const std::string& bytes) {
    TResultsView view;
    view.resize(300, 80);
    view.Clear();
    view.AppendLine(bytes);
    return view.viewport()->grab().toImage();
}

TEST(ResultsViewPaintTest, PaintsTheShownText) {
    struct Pair {
        std::string bytes;
        std::string same;
    };
    // Each pair of bytes and its shown text must paint identical pixels.
    const Pair pairs[] = {{"\tX", "    X"},
                          {"ab\tX", "ab  X"},
                          {"\x1b[0m", "\\x1B[0m"},
                          {"\xe2\x80\xaeXY", "\\u202EXY"},
                          {"a\xe9", "a\\xE9"}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.same);
        EXPECT_EQ(paintedLine(pair.bytes), paintedLine(pair.same));
    }
    EXPECT_NE(paintedLine("\tX"), paintedLine("X"));
}

// On an empty row, the only non-white pixel past the gutter is the margin line, within 6 pixels of
// the width of 80 zeros.
TEST_F(ResultsViewTest, RightMarginAfterColumnEighty) {
    const QImage image = paint();
    const int y = view.RowRect(3).center().y();
    std::vector<int> marked;
    for (int x = view.GutterWidth(); x < image.width(); ++x)
        if (image.pixelColor(x, y) != QColor(Qt::white))
            marked.push_back(x);
    ASSERT_EQ(marked.size(), 1u);
    const qreal eighty =
        QFontMetricsF(view.font()).horizontalAdvance(QString(80, QLatin1Char('0')));
    EXPECT_NEAR(marked.front() - view.GutterWidth(), eighty, 6);
}

// The sideways range is at least the longest line minus the text width, with up to 20 pixels of
// slack; Clear resets the range and the position to 0.
TEST_F(ResultsViewTest, ScrollsSidewaysAsFarAsTheLongestLine) {
    view.AppendLine(std::string(300, 'x'));
    view.AppendLine("short");
    QCoreApplication::processEvents();
    const qreal longest = QFontMetricsF(view.font()).horizontalAdvance(QString(300, 'x'));
    const int textWidth = view.viewport()->width() - view.GutterWidth();
    EXPECT_GE(view.horizontalScrollBar()->maximum(), longest - textWidth);
    EXPECT_LE(view.horizontalScrollBar()->maximum(), longest - textWidth + 20);
    view.horizontalScrollBar()->setValue(50);
    view.Clear();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
}

// The vertical scroll bar counts rows, so its maximum is the count minus one page and TopRow
// equals its value. Markers alternate, so odd row 99999 is red and even row 99998 green.
TEST_F(ResultsViewTest, HoldsAHundredThousandResults) {
    constexpr int Count = 100000;
    for (int i = 0; i < Count; ++i) {
        view.AppendLine("File OK: /data/" + std::to_string(i));
        view.SetMarker(i, i % 2);
    }
    ASSERT_EQ(view.LineCount(), Count);
    EXPECT_EQ(view.Line(Count - 1), "File OK: /data/99999");
    QCoreApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), Count - bar->pageStep());
    bar->setValue(bar->maximum());
    EXPECT_EQ(view.TopRow(), Count - bar->pageStep());
    const QImage image = paint();
    EXPECT_EQ(markerAt(image, Count - 1), Red);
    EXPECT_EQ(markerAt(image, Count - 2), Green);
}

// Ctrl+End goes to the bar's maximum, Ctrl+Home to row 0, and PageDown from row 0 moves one page.
TEST_F(ResultsViewTest, KeysScrollTheView) {
    append(200);
    QCoreApplication::processEvents();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.TopRow(), view.verticalScrollBar()->maximum());
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.TopRow(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(view.TopRow(), view.verticalScrollBar()->pageStep());
}

// Neither AppendLine nor SetMarker paints at once; each paint arrives only when the event loop
// runs, so the counter is reset between the two checks.
TEST_F(ResultsViewTest, AppendingAndMarkingOnlyScheduleAPaint) {
    test::PaintCounter paints(view.viewport());

    view.AppendLine("File OK: /a");
    EXPECT_EQ(paints.count, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }));

    paints.count = 0;
    view.SetMarker(0, 0);
    EXPECT_EQ(paints.count, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }));
    EXPECT_EQ(markerAt(paint(), 0), Green);
}

} // namespace
} // namespace sumbrook
