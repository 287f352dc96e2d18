// The workbook model: cell references, sheet names, formats merged as a spreadsheet shows them,
// and columns fitted to their contents.
#include "export/Workbook.h"

#include "export/TextWidth.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace sumbrook {
namespace {

using TProperty = TFormatChange::TProperty;

constexpr std::uint32_t Silver = 0xC0C0C0;
constexpr std::uint32_t RedFill = 0xFF0000;
constexpr std::uint32_t Navy = 0x000080;

// Builds the merged format a cell is expected to show. Vertical alignment defaults to Bottom, so
// any comparison made with it also checks that alignment was left alone.
TCellFormat Shown(bool bold, std::optional<std::uint32_t> font, std::optional<std::uint32_t> fill,
                  TVerticalAlignment vertical = TVerticalAlignment::Bottom) {
    return TCellFormat{bold, font, fill, vertical};
}

// Ranges read as {first row, first column, last row, last column}. Reversed corners are put in
// order ("c3:a1" gives rows 1..3 and columns 1..3). Lower case and "$" marks are accepted.
// Anything past XFD or row 1048576, a fourth letter, a missing part or trailing text gives
// nullopt.
TEST(Workbook, ReadsCellReferences) {
    struct Case {
        const char* text;
        std::optional<TCellRange> range;
    };
    for (const Case& c : {
             Case{"A1", TCellRange{1, 1, 1, 1}},
             Case{"A1:E1", TCellRange{1, 1, 1, 5}},
             Case{"$A$1:$C$1", TCellRange{1, 1, 1, 3}},
             Case{"c3:a1", TCellRange{1, 1, 3, 3}},
             Case{"XFD1048576", TCellRange{1048576, 16384, 1048576, 16384}},
             Case{"", std::nullopt},
             Case{"A", std::nullopt},
             Case{"1", std::nullopt},
             Case{"A0", std::nullopt},
             Case{"XFE1", std::nullopt},
             Case{"A1048577", std::nullopt},
             Case{"AAAA1", std::nullopt},
             Case{"A1:", std::nullopt},
             Case{"A1:B", std::nullopt},
             Case{"A1 ", std::nullopt},
         }) {
        // Streaming the text names the failing case in the test's output.
        EXPECT_EQ(ParseCellReference(c.text), c.range) << c.text;
    }
    // Column names count in base 26 with no zero digit, so 26 is "Z" and 27 carries to "AA". 16384
    // gives "XFD", the last column the parser accepts.
    EXPECT_EQ(ColumnName(1), "A");
    EXPECT_EQ(ColumnName(26), "Z");
    EXPECT_EQ(ColumnName(27), "AA");
    EXPECT_EQ(ColumnName(16384), "XFD");
}

TEST(Workbook, SheetNamesFollowTheSpreadsheetsRules) {
    TSheet sheet("Sheet1");
    sheet.SetName("Checksums");
    EXPECT_EQ(sheet.Name(), "Checksums");
    sheet.SetName(std::string(31, 'x'));
    sheet.SetName("Prüfsummen 2");
    for (const std::string& bad : std::vector<std::string>{
             "", std::string(32, 'x'), "a/b", "a:b", "[x]", "what?", "'quoted'", "a\\b", "*"}) {
        EXPECT_THROW(sheet.SetName(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(sheet.Name(), "Prüfsummen 2");
}

// Trace for A1: bold comes from the A1:E1 range, fill from the row and font from the later cell
// change. B1..E1 are made blank by the range change. G1 is made after the row fill, so it takes
// only the row's format.
TEST(Workbook, ARowsFormatReachesItsCellsAndCellsMadeLaterInIt) {
    TSheet sheet("Sheet1");
    sheet.SetText(1, 1, "STATUS");
    sheet.ApplyFormat(TCellRange{1, 1, 1, 5}, {TProperty::Bold, 1});
    sheet.ApplyFormat(TCellRange::Rows(1, 1), {TProperty::FillColour, Silver});
    sheet.SetText(1, 7, "later");
    sheet.ApplyFormat(TCellRange::Cell(1, 1), {TProperty::FontColour, Navy});

    const TCellFormat& a1 = sheet.ShownFormat(1, 1);
    EXPECT_TRUE(a1.bold);
    EXPECT_EQ(a1.fillColour, Silver);
    EXPECT_EQ(a1.fontColour, Navy);
    // E1 was made by the range, blank: it keeps the range's bold under the row's fill.
    ASSERT_NE(sheet.CellAt(1, 5), nullptr);
    EXPECT_TRUE(sheet.ShownFormat(1, 5).bold);
    EXPECT_EQ(sheet.ShownFormat(1, 5).fillColour, Silver);
    // G1 came later, F1 never: both show the row's format alone.
    EXPECT_EQ(sheet.ShownFormat(1, 7), (Shown(false, std::nullopt, Silver)));
    // F1 has no cell at all, yet ShownFormat still reports its row's fill. Shown formats therefore
    // do not depend on a cell existing.
    EXPECT_EQ(sheet.CellAt(1, 6), nullptr);
    EXPECT_EQ(sheet.ShownFormat(1, 6), (Shown(false, std::nullopt, Silver)));
    // Other rows are untouched.
    EXPECT_EQ(sheet.ShownFormat(2, 1), TCellFormat{});
}

// Changes are kept per property, and the latest one wins. Bold goes on and then off while the red
// fill stays. A later row fill replaces the cell's own fill.
TEST(Workbook, ALaterChangeWinsAndOnlyThePropertyItSets) {
    TSheet sheet("Sheet1");
    sheet.SetText(4, 1, "ERROR - File Changed!");
    sheet.ApplyFormat(TCellRange::Cell(4, 1), {TProperty::FillColour, RedFill});
    sheet.ApplyFormat(TCellRange::Cell(4, 1), {TProperty::Bold, 1});
    sheet.ApplyFormat(TCellRange::Cell(4, 1), {TProperty::Bold, 0});
    EXPECT_EQ(sheet.ShownFormat(4, 1), (Shown(false, std::nullopt, RedFill)));
    sheet.ApplyFormat(TCellRange::Rows(4, 4), {TProperty::FillColour, Silver});
    EXPECT_EQ(sheet.ShownFormat(4, 1).fillColour, Silver);
}

// A column's format reaches cells made after it. Where row 3 crosses column 2, the cell gets both
// the column's bold and the row's fill. Outside the crossing, each cell shows its own line's
// format only.
TEST(Workbook, AColumnsFormatMeetsARowsFormatInTheCellWhereTheyCross) {
    TSheet sheet("Sheet1");
    sheet.ApplyFormat(TCellRange::Columns(2, 2), {TProperty::Bold, 1});
    sheet.SetText(9, 2, "made later in the column");
    sheet.ApplyFormat(TCellRange::Rows(3, 3), {TProperty::FillColour, Silver});
    EXPECT_TRUE(sheet.ShownFormat(9, 2).bold);
    EXPECT_EQ(sheet.ShownFormat(3, 2), (Shown(true, std::nullopt, Silver)));
    EXPECT_EQ(sheet.ShownFormat(3, 1), (Shown(false, std::nullopt, Silver)));
    EXPECT_EQ(sheet.ShownFormat(5, 2), Shown(true, std::nullopt, std::nullopt));
    // A change covering every cell of the sheet is refused with invalid_argument.
    EXPECT_THROW(sheet.ApplyFormat(TCellRange{1, 1, MaxRows, MaxColumns}, {TProperty::Bold, 1}),
                 std::invalid_argument);
}

// Column 1 fits its widest text, the non-bold row-2 entry, which is wider than the bold "STATUS".
// Column 2's 400 W's are capped at 255. Column 3 is empty, so it gets no entry and stays at the
// default width. Column 4 has text but lies outside the fitted range.
TEST(Workbook, FittingSetsColumnsToTheirWidestTextAndLeavesEmptyOnesAlone) {
    TSheet sheet("Sheet1");
    sheet.SetText(1, 1, "STATUS");
    sheet.SetText(2, 1, "ERROR - Missing File!");
    sheet.SetText(2, 2, "/a");
    sheet.SetText(3, 2, std::string(400, 'W'));
    sheet.ApplyFormat(TCellRange{1, 1, 1, 5}, {TProperty::Bold, 1});
    sheet.SetText(1, 4, "Number of Files = 2");
    sheet.AutoFit(TCellRange::Columns(1, 3));

    EXPECT_NEAR(sheet.ColumnWidth(1),
                FittedColumnWidth(TextPixelWidth("ERROR - Missing File!", false)), 1e-9);
    EXPECT_GT(sheet.ColumnWidth(1), DefaultColumnWidth);
    EXPECT_EQ(sheet.ColumnWidth(2), 255.0); // the widest a column can be
    EXPECT_EQ(sheet.ColumnWidth(3), DefaultColumnWidth);
    EXPECT_FALSE(sheet.Columns().contains(3));
    EXPECT_EQ(sheet.ColumnWidth(4), DefaultColumnWidth);

    // Fitting a range counts only the rows it covers; fitting rows leaves the columns alone.
    TSheet narrow("Sheet1");
    narrow.SetText(1, 1, "a");
    narrow.SetText(5, 1, "a much longer text below the range");
    // Only rows 1 and 2 count here, so the column fits "a" alone and ends up narrower than the
    // default.
    narrow.AutoFit(TCellRange{1, 1, 2, 1});
    EXPECT_LT(narrow.ColumnWidth(1), DefaultColumnWidth);
    // A row range fits no columns, so the earlier fitted width stays.
    narrow.AutoFit(TCellRange::Rows(1, 9));
    EXPECT_LT(narrow.ColumnWidth(1), DefaultColumnWidth);
}

// Every digit measures the same width. For text with a line break, only the widest line counts:
// "lines" is wider than "two". Wide script characters measure wider than two Latin letters.
TEST(Workbook, TextWidthsGrowWithTheTextAndBoldIsWider) {
    EXPECT_EQ(TextPixelWidth("", false), 0);
    EXPECT_LT(TextPixelWidth("iiii", false), TextPixelWidth("WWWW", false));
    EXPECT_LT(TextPixelWidth("File OK", false), TextPixelWidth("File OK", true));
    EXPECT_EQ(TextPixelWidth("0000000000", false), TextPixelWidth("1234567899", false));
    EXPECT_EQ(TextPixelWidth("two\nlines", false), TextPixelWidth("lines", false));
    EXPECT_GT(TextPixelWidth("漢字", false), TextPixelWidth("ab", false));
    // The default width fits 8.43 digits.
    EXPECT_NEAR(FittedColumnWidth(57), 8.43, 0.05);
}

// A cell holds at most 32767 characters. One more throws, and no cell is made.
TEST(Workbook, RefusesATextLongerThanACellHolds) {
    TSheet sheet("Sheet1");
    sheet.SetText(1, 1, std::string(32767, 'x'));
    EXPECT_THROW(sheet.SetText(1, 2, std::string(32768, 'x')), std::invalid_argument);
    EXPECT_EQ(sheet.CellAt(1, 2), nullptr);
}

} // namespace
} // namespace sumbrook
