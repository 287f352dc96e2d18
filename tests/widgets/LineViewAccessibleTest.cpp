// The line views through Qt's accessibility: a list whose items are the rows, read as shown,
// with the results' marker words, their selection and focus, and items that go with the lines.
// Nothing installs the interfaces here: the views do it themselves.
#include "platform/DisplayText.h"
#include "widgets/ListingMemo.h"
#include "widgets/MarkerImages.h"
#include "widgets/ResultsView.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace sumbrook {
namespace {

// RowRect is in viewport coordinates while accessible rects are global, so the top-left corner is
// mapped through the viewport and the size kept.
QRect globalRowRect(const TLineView& view, int row) {
    const QRect rect = view.RowRect(row);
    return QRect(view.viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

// Each row pairs a line with an optional marker index and the word its item's Description must
// give; a line with no marker and one whose marker has no image both give an empty word.
TEST(LineViewAccessibleTest, TheResultsAreAListOfRowsWithTheirMarkersWords) {
    struct Row {
        std::string line;
        std::optional<int> marker;
        const char* word;
    };
    const Row rows[] = {
        {"File OK: /a", 0, "OK"},
        {"ERROR - File Changed!: /b\tc", 1, "error"},
        {"ERROR - Missing File!: /\xe2\x80\xae\x1b", 1, "error"},
        {"NEW - Not In List: /d", 2, "not in the list"},
        {"2 errors", std::nullopt, ""},
        {"marked with an image the view lacks", 3, ""},
    };
    TImageList images;
    TResultsView view;
    view.SetImages(&images);
    view.setAccessibleName(QStringLiteral("Results"));
    view.resize(600, 300);
    view.Clear();
    // SetMarker is called before AppendLine with LineCount as the index, so the marker lands on
    // the row the next line fills.
    for (const Row& row : rows) {
        if (row.marker)
            view.SetMarker(view.LineCount(), *row.marker);
        view.AppendLine(row.line);
    }
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The view supplies its own interface: a multi-selectable List whose Name comes from the
    // accessible name, with one child per line.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Results"));
    EXPECT_TRUE(list->state().multiSelectable);
    ASSERT_EQ(list->childCount(), view.LineCount());
    for (int index = 0; index < list->childCount(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.line);
        QAccessibleInterface* item = list->child(index);
        ASSERT_NE(item, nullptr);
        // Asking for the same index twice must return the same interface pointer, not a fresh one.
        EXPECT_EQ(item, list->child(index));
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        // The Name is the line as DisplayText renders it, not its raw bytes, so tabs and control
        // bytes read as they are shown.
        EXPECT_EQ(item->text(QAccessible::Name), DisplayText(row.line));
        EXPECT_EQ(item->text(QAccessible::Description), QString::fromUtf8(row.word));
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), index);
        // The item's rect equals the row's global rect, and hit-testing its centre must come back
        // to the same item.
        EXPECT_EQ(item->rect(), globalRowRect(view, index));
        const QPoint middle = item->rect().center();
        EXPECT_EQ(list->childAt(middle.x(), middle.y()), item);
        EXPECT_TRUE(item->state().selectable);
        EXPECT_FALSE(item->state().selected);
    }
    // Past-the-end and negative indexes give null, and a point below the lines hits no item.
    EXPECT_EQ(list->child(view.LineCount()), nullptr);
    EXPECT_EQ(list->child(-1), nullptr);
    const QPoint below = globalRowRect(view, view.LineCount() + 1).center();
    EXPECT_EQ(list->childAt(below.x(), below.y()), nullptr);
}

// Row 0 is selected and row 2 toggled on; row 2 becomes current, so it is the only focused item
// and the list's focusChild. The listing sets no markers, so every Description is empty.
TEST(LineViewAccessibleTest, ItemsAreSelectedAndFocusedAsTheRowsAre) {
    TListingMemo memo;
    memo.resize(300, 200);
    for (const char* line : {"A */a", "B */b", "C */c"})
        memo.AppendLine(line);
    memo.show();
    memo.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&memo));
    // Focus is asserted first so a failure of the focused checks below cannot come from the memo
    // lacking focus.
    memo.setFocus();
    ASSERT_TRUE(memo.hasFocus());

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_EQ(list->role(), QAccessible::List);
    memo.SelectRow(0);
    memo.SelectRow(2, TSelect::Toggle);
    const bool selected[] = {true, false, true};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QAccessible::State state = list->child(row)->state();
        EXPECT_EQ(state.selected, selected[row]);
        EXPECT_EQ(state.focused, row == 2);
        EXPECT_EQ(list->child(row)->text(QAccessible::Description), QString());
    }
    EXPECT_EQ(list->focusChild(), list->child(2));
}

// Clear must drop the items of the old lines: the id taken before no longer resolves, the list has
// no children, and a new line gets an item named with its own text.
TEST(LineViewAccessibleTest, ItemsGoWithTheLinesTheyStoodFor) {
    TListingMemo memo;
    memo.AppendLine("old");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&memo);
    const QAccessible::Id old = QAccessible::uniqueId(list->child(0));
    memo.Clear();
    EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr);
    EXPECT_EQ(list->childCount(), 0);
    memo.AppendLine("new");
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("new"));
}

} // namespace
} // namespace sumbrook
