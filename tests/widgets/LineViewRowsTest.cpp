// The rows of the line views as a user works them: selecting with the mouse and the keys, the
// selection painted, copied as the lines' own text, a row's tooltip and its context menu.
#include "WidgetTestSupport.h"
#include "platform/DisplayText.h"
#include "support/Wait.h"
#include "widgets/LineView.h"
#include "widgets/ListingMemo.h"
#include "widgets/ResultsView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;
using Rows = std::vector<int>;

// Folders made by their bytes under root, and removed again the same way, so names that are not
// UTF-8 go too.
class Folders {
public:
    // Each name is appended to root as it stands, so names begin with a slash; mkdir takes raw
    // bytes, which lets names that are not valid UTF-8 be made. A failure is reported for that
    // name but does not stop the test.
    Folders(std::string root, std::vector<std::string> names)
        : m_root(std::move(root))
        , m_names(std::move(names)) {
        for (const std::string& name : m_names)
            EXPECT_EQ(::mkdir((m_root + name).c_str(), 0755), 0) << name;
    }
    // Removal runs in reverse, so children go before their parents; rmdir removes only empty
    // folders, and its result is not checked.
    ~Folders() {
        for (auto name = m_names.rbegin(); name != m_names.rend(); ++name)
            ::rmdir((m_root + *name).c_str());
    }
    // Copies are forbidden, so each set of folders is removed by one destructor only.
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

private:
    std::string m_root;
    std::vector<std::string> m_names;
};

// A shown results view (it has a gutter) holding the given lines.
class LineViewRowsTest : public testing::Test {
protected:
    LineViewRowsTest() {
        view.resize(800, 300);
        view.Clear();
        view.show();
    }

    // The wait runs in SetUp, where a failed ASSERT ends the test before its body runs;
    // processEvents lets pending layout and painting settle before rows are measured.
    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
    }

    // Each batch ends with processEvents so the view has handled the new lines before the test
    // clicks, paints or measures.
    void append(const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            view.AppendLine(line);
        QCoreApplication::processEvents();
    }
    // Lines read "File OK: /data/N" for N counting from 0.
    void append(int count) {
        for (int i = 0; i < count; ++i)
            view.AppendLine("File OK: /data/" + std::to_string(i));
        QCoreApplication::processEvents();
    }
    // A row's middle, or below the last line for -1.
    QPoint at(int row) const { return view.RowRect(row < 0 ? view.LineCount() + 1 : row).center(); }
    // Clearing first and then toggling each row leaves exactly the given rows selected; an empty
    // list leaves none.
    void select(const Rows& rows) {
        view.ClearSelection();
        for (const int row : rows)
            view.SelectRow(row, TSelect::Toggle);
    }
    // The text is compared with its & mnemonic marker included; a miss records a non-fatal failure
    // and yields null.
    QAction* action(QMenu& menu, const char* text) const {
        for (QAction* each : menu.actions())
            if (each->text() == QLatin1String(text))
                return each;
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }

    TResultsView view;
};

// Each click applies on top of the state the previous one left. Shift+click on 5 spans from anchor
// 2 to 5; Ctrl+click on 3 toggles it off and moves the anchor to 3; Ctrl+Shift+click on 6 adds
// rows 3 to 6 to the 0 to 3 already selected, giving 0 to 6. A plain click below the lines clears
// the selection; a Ctrl+click there changes nothing.
TEST_F(LineViewRowsTest, ClicksSelectExtendAndToggle) {
    append(8);
    struct Click {
        int row; // -1: below the last line
        Qt::KeyboardModifiers with;
        Rows selected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier,
                                control = Qt::ControlModifier;
    const Click clicks[] = {
        {2, none, {2}},
        {5, shift, {2, 3, 4, 5}},
        {3, control, {2, 4, 5}},
        {0, shift, {0, 1, 2, 3}}, // the Ctrl+click moved the anchor to 3
        {6, control | shift, {0, 1, 2, 3, 4, 5, 6}},
        {6, control, {0, 1, 2, 3, 4, 5}},
        {1, none, {1}},
        {-1, control, {1}},
        {-1, none, {}},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(testing::Message() << click.row << " " << click.with.toInt());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, click.with, at(click.row));
        EXPECT_EQ(view.SelectedRows(), click.selected);
        // A click below the lines has no row to compare, so the current row is checked only for
        // real rows.
        if (click.row >= 0) {
            EXPECT_EQ(view.CurrentRow(), click.row);
        }
    }
    // A second click quick enough to be a double click still selects its row.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, none, at(4));
    EXPECT_EQ(view.SelectedRows(), Rows{4});
}

// The anchor is the pressed row 5; dragging up through 3 to 2 selects the whole span 2 to 5.
TEST_F(LineViewRowsTest, DraggingSelectsFromWhereThePressWas) {
    append(8);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(5));
    QTest::mouseMove(view.viewport(), at(3));
    QTest::mouseMove(view.viewport(), at(2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(2));
    EXPECT_EQ(view.SelectedRows(), (Rows{2, 3, 4, 5}));
}

// Two Ctrl+A presses give one selectionChanged, so selecting what is already all selected emits
// nothing; Clear emits once more because it drops the selection.
TEST_F(LineViewRowsTest, SelectAllAndClear) {
    append(5);
    QSignalSpy changes(&view, &TLineView::selectionChanged);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.SelectedRows(), (Rows{0, 1, 2, 3, 4}));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(changes.count(), 1);

    view.Clear();
    EXPECT_EQ(view.SelectedCount(), 0);
    // Clear also resets the current row to -1, and lines appended afterwards come in unselected.
    EXPECT_EQ(view.CurrentRow(), -1);
    EXPECT_EQ(changes.count(), 2);
    append(3);
    EXPECT_EQ(view.SelectedRows(), Rows{});
    // Row indexes are range-checked: 3 is past the three lines and -1 is negative, and both throw
    // out_of_range.
    EXPECT_THROW(view.SelectRow(3), std::out_of_range);
    EXPECT_THROW(view.IsRowSelected(-1), std::out_of_range);
}

// 200 lines make the view scroll. Shift+Down extends from the anchor at row 1, Shift+Up shrinks
// back, and Up on row 0 stays there.
TEST_F(LineViewRowsTest, UpAndDownMoveTheCurrentRow) {
    append(200);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers with;
        Rows selected;
    };
    const Key keys[] = {
        {Qt::Key_Down, Qt::NoModifier, {0}}, // no current row yet: the top row
        {Qt::Key_Down, Qt::NoModifier, {1}},
        {Qt::Key_Down, Qt::ShiftModifier, {1, 2}},
        {Qt::Key_Down, Qt::ShiftModifier, {1, 2, 3}},
        {Qt::Key_Up, Qt::ShiftModifier, {1, 2}},
        {Qt::Key_Up, Qt::NoModifier, {1}},
        {Qt::Key_Up, Qt::NoModifier, {0}},
        {Qt::Key_Up, Qt::NoModifier, {0}},
    };
    for (const Key& key : keys) {
        QTest::keyClick(&view, key.key, key.with);
        EXPECT_EQ(view.SelectedRows(), key.selected);
        // The current row is the last of each expected set, the end the keys move.
        EXPECT_EQ(view.CurrentRow(), key.selected.back());
    }
    // Moving past the last row shown scrolls it into view.
    const int shown = view.viewport()->height() / view.RowHeight();
    for (int i = 0; i < shown + 5; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.CurrentRow(), shown + 5);
    EXPECT_GT(view.TopRow(), 0);
    EXPECT_TRUE(view.viewport()->rect().contains(view.RowRect(view.CurrentRow())));
}

TEST_F(LineViewRowsTest, SelectedRowsArePaintedHighlighted) {
    // The three lines are identical, so the colour counts of the rows compare like with like.
    append({"llll IIII", "llll IIII", "llll IIII"});
    view.SelectRow(1);
    const QImage image = view.viewport()->grab().toImage();
    // Counts pixels of one colour in a band of the row's text area, inset 2 pixels from the top
    // and bottom and from the gutter, and 118 pixels wide.
    const auto count = [&](int row, const QColor& colour) {
        const QRect text = view.RowRect(row).adjusted(view.GutterWidth(), 0, 0, 0);
        int found = 0;
        for (int y = text.top() + 2; y < text.bottom() - 1; ++y)
            for (int x = text.left() + 2; x < text.left() + 120; ++x)
                found += image.pixelColor(x, y) == colour;
        return found;
    };
    const QColor highlight = view.palette().color(QPalette::Highlight);
    const QColor black(Qt::black);
    // A point 10 pixels from the right edge is past the text, so it shows only the row's
    // background: the highlight for the selected row 1, white for row 0.
    const int x = view.viewport()->width() - 10;
    EXPECT_EQ(image.pixelColor(x, at(1).y()), highlight);
    EXPECT_EQ(image.pixelColor(x, at(0).y()), QColor(Qt::white));
    // Selected text is drawn in HighlightedText with no black left, while the unselected row 2
    // keeps black text.
    EXPECT_EQ(count(1, black), 0);
    EXPECT_GT(count(1, view.palette().color(QPalette::HighlightedText)), 0);
    EXPECT_GT(count(2, black), 0);
    // The gutter is not highlighted.
    const int gutter = view.GutterWidth() - 3;
    // Row 1 is selected and row 2 is not, so equal gutter pixels show the highlight stops at the
    // gutter.
    EXPECT_EQ(image.pixelColor(gutter, at(1).y()), image.pixelColor(gutter, at(2).y()));
}

TEST_F(LineViewRowsTest, CtrlCCopiesTheLinesOwnText) {
    // The s suffix keeps the NUL byte and the "x" after it in the std::string, so the last line is
    // five bytes long.
    append(
        {"File OK: /a", "caf\xc3\xa9\ttab", "esc \x1b[0m \xe2\x80\xae", "", "bad \xff", "nul\0x"s});
    struct Copy {
        Rows selected;
        QString text;
    };
    // Ctrl+C copies the lines' own text joined by newlines, not their display form: the tab and
    // escape bytes stay, the empty line stays an empty line between newlines, the invalid byte
    // becomes U+FFFD and the NUL survives.
    const Copy copies[] = {
        {{0}, QStringLiteral("File OK: /a")},
        {{1, 2}, QStringLiteral(u"caf\u00e9\ttab\nesc \x1b[0m \u202e")},
        {{0, 3, 4}, QStringLiteral(u"File OK: /a\n\nbad \ufffd")},
        {{5}, QString::fromUtf8("nul\0x", 5)},
        {{}, QStringLiteral("kept")}, // no selection: the clipboard stays as it was
    };
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.text.toStdString());
        // The clipboard is set to "kept" before each copy so the case with no selection can show
        // Ctrl+C left it alone.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        select(copy.selected);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), copy.text);
    }
}

TEST_F(LineViewRowsTest, TooltipShowsTheWholeRowAsShown) {
    // Markup, an entity, a tab, an escape byte and 300 more characters; the tooltip, read back
    // from its HTML as plain text, must equal DisplayText of the whole line, so the markup is
    // escaped rather than rendered and nothing is cut.
    const std::string awkward = "File OK: /a/<b>bold</b> &lt; \tx \x1b " + std::string(300, 'y');
    append({awkward, ""});
    // A ToolTip help event is sent straight to the viewport with its global position mapped, the
    // event Qt sends on hover.
    const auto hover = [&](QPoint point) {
        QHelpEvent help(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
        QApplication::sendEvent(view.viewport(), &help);
    };
    hover(at(0));
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(),
              DisplayText(awkward));
    // Each case first shows row 0's tooltip so its hiding can be seen; hovering an empty line or
    // below the lines must hide it, and WaitFor polls until it is hidden or times out.
    for (const int row : {1, -1}) { // an empty line, below the lines
        SCOPED_TRACE(row);
        hover(at(0));
        hover(at(row));
        EXPECT_TRUE(test::WaitFor([] { return !QToolTip::isVisible(); }));
    }
}

// With nothing selected Copy is disabled even on a row. With rows selected the menu has three
// actions, and with no row-path function set both path actions stay disabled.
TEST_F(LineViewRowsTest, MenuCopiesTheSelectionAndWithoutPathsOffersNoPaths) {
    append({"first", "second", "third"});
    QMenu& idle = *view.ContextMenuFor(0);
    EXPECT_FALSE(action(idle, "&Copy")->isEnabled());

    select({0, 2});
    QMenu& menu = *view.ContextMenuFor(0);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(action(menu, "&Copy")->isEnabled());
    EXPECT_FALSE(action(menu, "Copy &Path")->isEnabled());
    EXPECT_FALSE(action(menu, "Open Containing &Folder")->isEnabled());
    action(menu, "&Copy")->trigger();
    // Copy gives the selected lines in row order joined by a newline, the same text Ctrl+C gives.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first\nthird"));
}

// The path function returns nothing for row 1 and an empty path for row 3; Copy Path skips both
// and copies the other selected rows' paths in row order. It is enabled only when some selected
// row has a non-empty path, so rows 1, 3 or both leave it disabled.
TEST_F(LineViewRowsTest, CopyPathCopiesThePathsOfTheSelectedRows) {
    append(5);
    const std::map<int, std::string> paths = {
        {0, "/home/ann/a.jpg"}, {2, "/home/ann/caf\xc3\xa9 b.jpg"}, {3, ""}, {4, "rel/c"}};
    view.SetRowPath([&](int row) -> std::optional<std::string> {
        const auto found = paths.find(row);
        return found == paths.end() ? std::nullopt : std::optional(found->second);
    });
    select({0, 1, 2, 3});
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    action(*view.ContextMenuFor(1), "Copy &Path")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral(u"/home/ann/a.jpg\n/home/ann/caf\u00e9 b.jpg"));

    for (const Rows& pathless : {Rows{1}, Rows{3}, Rows{1, 3}}) {
        select(pathless);
        EXPECT_FALSE(action(*view.ContextMenuFor(pathless.front()), "Copy &Path")->isEnabled());
    }
}

// The action is enabled only for an absolute path whose folder exists as a folder: a file's folder
// is opened, a path ending in a slash opens that folder itself, and "/a.jpg" opens "/". Relative,
// empty or absent paths, a path through a file and a missing folder all leave it disabled.
TEST_F(LineViewRowsTest, OpenContainingFolderOpensTheRowsFolder) {
    append(2);
    // The folders are real: a row's folder is only offered while it is a folder.
    const QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const std::string root = base.path().toStdString();
    // Parents come before their children so each mkdir has its parent; the last name holds a byte
    // that is not valid UTF-8.
    const Folders made(root, {"/home", "/home/ann", "/x", "/x/caf\xc3\xa9 #1?", "/x/caf\xe9"});
    // note.txt is a plain file, so the path running through it has no folder to open.
    std::ofstream(root + "/note.txt") << "a note, no folder\n";
    struct Folder {
        std::optional<std::string> path;
        std::optional<QUrl> opened;
    };
    const Folder folders[] = {
        {root + "/home/ann/a.jpg", QUrl::fromLocalFile(QString::fromStdString(root + "/home/ann"))},
        {"/a.jpg", QUrl::fromLocalFile(QStringLiteral("/"))},
        {root + "/home/ann/", QUrl::fromLocalFile(QString::fromStdString(root + "/home/ann"))},
        {root + "/x/caf\xc3\xa9 #1?/y",
         QUrl::fromLocalFile(QString::fromStdString(root) + QStringLiteral(u"/x/caf\u00e9 #1?"))},
        {root + "/x/caf\xe9/y",
         QUrl::fromEncoded(QByteArray::fromStdString("file://" + root) + "/x/caf%E9")},
        // A path through a file, and one whose folder is not there.
        {root + "/note.txt/photo.jpg", std::nullopt},
        {root + "/gone/a.jpg", std::nullopt},
        {"a.jpg", std::nullopt},
        {"rel/a.jpg", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    std::vector<QUrl> opened;
    // The opener only records the URL, so the test sees what would be opened without opening
    // anything.
    view.SetFolderOpener([&](const QUrl& url) { opened.push_back(url); });
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.path.value_or("(none)"));
        // The menu is row 1's; the path of row 0 must not be taken.
        view.SetRowPath([&](int row) {
            return row == 1 ? folder.path : std::optional<std::string>("/elsewhere/x");
        });
        // Selecting row 0 makes the selection differ from the row the menu is for.
        view.SelectRow(0);
        opened.clear();
        QAction* open = action(*view.ContextMenuFor(1), "Open Containing &Folder");
        EXPECT_EQ(open->isEnabled(), folder.opened.has_value());
        // A disabled action does not fire when triggered, so opened stays empty in those cases; an
        // enabled one calls the opener once.
        open->trigger();
        if (folder.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front(), *folder.opened);
            // The encoded forms are compared too, which pins the exact percent-encoding, such as
            // the raw byte written as %E9 in the non-UTF-8 folder.
            EXPECT_EQ(opened.front().toEncoded(), folder.opened->toEncoded());
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

// Right-clicking a selected row keeps the selection; an unselected row replaces it with that row
// alone; below the lines the selection stays and no menu opens.
TEST_F(LineViewRowsTest, RightClickSelectsAnUnselectedRowAndShowsTheMenu) {
    append(6);
    struct RightClick {
        Rows before;
        int row; // -1: below the lines
        Rows after;
        bool menu;
    };
    const RightClick clicks[] = {
        {{1, 2}, 2, {1, 2}, true},
        {{1, 2}, 4, {4}, true},
        {{1, 2}, -1, {1, 2}, false},
    };
    for (const RightClick& click : clicks) {
        SCOPED_TRACE(click.row);
        select(click.before);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at(click.row),
                                view.viewport()->mapToGlobal(at(click.row)));
        QApplication::sendEvent(view.viewport(), &event);
        EXPECT_EQ(view.SelectedRows(), click.after);
        // The menu is found as a child of the view; the QPointer turns null once the closed menu
        // is deleted, so each case starts with no menu left over.
        QPointer<QMenu> menu = view.findChild<QMenu*>();
        EXPECT_EQ(menu != nullptr, click.menu);
        if (menu) {
            EXPECT_TRUE(menu->isVisible());
            menu->close();
            EXPECT_TRUE(test::WaitFor([&] { return menu.isNull(); }));
        }
    }
    // The menu key opens the current row's menu.
    view.SelectRow(3);
    // A keyboard-reason event at a fixed point is sent to the view itself rather than the
    // viewport; with row 3 current, a menu must still open.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                          view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&view, &key);
    QPointer<QMenu> menu = view.findChild<QMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    menu->close();
}

// The listing memo shares the click selection and Ctrl+C copy: clicking row 1 selects it, and its
// line is copied as it stands.
TEST(LineViewRowsListingTest, TheListingSelectsAndCopiesToo) {
    TListingMemo memo;
    memo.resize(300, 120);
    memo.AppendLine("X */a");
    memo.AppendLine("Y */b");
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, memo.RowRect(1).center());
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Y */b"));
}

} // namespace
} // namespace sumbrook
