// The file list: what it lists from a real folder, the bytes it keeps, its errors, and which
// selection changes raise Click.
#include "widgets/FileListBox.h"

#include "WidgetTestSupport.h"
#include "platform/InOutError.h"
#include "tests/support/TestSupport.h"
#include "widgets/FilterComboBox.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::TempFolder;
using test::WriteFile;

// The kept names as bytes, not the row texts shown.
std::vector<std::string> itemsOf(const TFileListBox& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.Item(i));
    return items;
}

// Gives the code of an EInOutError that work throws, or 0 when work returns normally. Other
// exceptions pass on to the caller.
int errorCodeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const EInOutError& error) {
        return error.ErrorCode();
    }
    return 0;
}

class FileListBoxTest : public testing::Test {
protected:
    void write(const std::string& name) { WriteFile(folder.File(name), "x"); }

    // Declared first, so it is destroyed after the list and the temporary folder.
    test::CurrentFolderKeeper keeper;
    TempFolder folder;
    TFileListBox list;
};

// In byte order, digits come before capitals, capitals before '_', and '_' before lower case. "10"
// comes before "9" because '1' is less than '9'.
TEST_F(FileListBoxTest, ListsRegularFilesSortedByNameBytes) {
    for (const char* name : {"b.txt", "B.txt", "a.txt", "_z", "Z", "10", "9"})
        write(name);
    list.SetDirectory(folder.Path());
    EXPECT_EQ(itemsOf(list),
              (std::vector<std::string>{"10", "9", "B.txt", "Z", "_z", "a.txt", "b.txt"}));
    // count() counts the widget's rows and Count() the kept names, and the two must agree.
    EXPECT_EQ(list.count(), 7); // one row per item
}

// Only regular files count, reached directly or through a link. The hidden file, folders, the
// FIFO, the socket, the link to a folder, the dangling link and the link to a device are all left
// out.
TEST_F(FileListBoxTest, LeavesOutHiddenFilesFoldersFifosAndDevices) {
    write("plain");
    write(".hidden");
    test::MakeFolder(folder.File("folder"));
    test::MakeFolder(folder.File(".hiddenfolder"));
    test::MakeFifo(folder.File("fifo"));
    test::MakeSocket(folder.File("socket"));
    test::MakeSymlink("plain", folder.File("link-to-file"));
    test::MakeSymlink("folder", folder.File("link-to-folder"));
    test::MakeSymlink("nowhere", folder.File("dangling"));
    test::MakeSymlink("/dev/null", folder.File("link-to-device"));
    list.SetDirectory(folder.Path());
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"link-to-file", "plain"}));
}

// The UTF-8 name sorts first because its byte 0xC3 is less than the Latin-1 byte 0xE9.
TEST_F(FileListBoxTest, KeepsNameBytesThatAreNotUtf8) {
    const std::string latin1 = "caf\xE9.jpg";
    const std::string utf8 = "caf\xC3\xA9.jpg";
    write(latin1);
    write(utf8);
    list.SetDirectory(folder.Path());
    ASSERT_EQ(itemsOf(list), (std::vector<std::string>{utf8, latin1}));
    EXPECT_EQ(list.item(0)->text(), QString::fromUtf8(utf8));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("caf\\xE9.jpg"));
    // The kept bytes name the real file.
    EXPECT_EQ(::access((list.Directory() + "/" + list.Item(1)).c_str(), F_OK), 0);
}

// ImageMask takes a.JPG and c.Nef in spite of their case, and passes over a file without an
// extension ("g") and names whose last extension is not an image one ("e.jpg.txt", "j.png.part").
TEST_F(FileListBoxTest, ImageMaskListsEachMatchingFileOnce) {
    for (const char* name : {"a.JPG", "b.jpeg", "c.Nef", "d.txt", "e.jpg.txt", "f.arw", "g",
                             "h.HEIC", "i.avif", "j.png.part"})
        write(name);
    list.SetDirectory(folder.Path());
    list.SetMask(ImageMask());
    EXPECT_EQ(itemsOf(list),
              (std::vector<std::string>{"a.JPG", "b.jpeg", "c.Nef", "f.arw", "h.HEIC", "i.avif"}));
    // a.JPG is the only file the three patterns take, and it is listed once.
    list.SetMask("*.jpg;A*;*.JPG");
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"a.JPG"}));
    // "*.*" lists all ten files, "g" included, though it has no dot.
    list.SetMask("*.*");
    EXPECT_EQ(list.Count(), 10);
}

// A trailing slash is dropped, a relative path is resolved against the current folder, and "/"
// stays "/".
TEST_F(FileListBoxTest, DirectoryIsAbsoluteWithoutTrailingSlash) {
    test::MakeFolder(folder.File("sub"));
    list.SetDirectory(folder.Path() + "/sub/");
    EXPECT_EQ(list.Directory(), folder.Path() + "/sub");
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    list.SetDirectory("sub/../sub");
    EXPECT_EQ(list.Directory(), folder.Path() + "/sub");
    list.SetDirectory("/");
    EXPECT_EQ(list.Directory(), "/");
}

// "kept" is a regular file, so opening it as a folder gives InvalidFilename. After both failures,
// the folder and items are as before.
TEST_F(FileListBoxTest, FolderThatCannotBeListedThrowsAndKeepsTheList) {
    write("kept");
    list.SetDirectory(folder.Path());
    EXPECT_EQ(errorCodeOf([&] { list.SetDirectory(folder.File("missing")); }),
              ioerror::FileNotFound);
    EXPECT_EQ(errorCodeOf([&] { list.SetDirectory(folder.File("kept")); }),
              ioerror::InvalidFilename);
    EXPECT_EQ(list.Directory(), folder.Path());
    EXPECT_EQ(itemsOf(list), std::vector<std::string>{"kept"});
}

TEST_F(FileListBoxTest, FolderNobodyMayReadThrowsAccessDenied) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    test::ChangeMode(folder.Path(), 0755);
    // The folder is owned by root with mode 0700, so user 65534 may neither list nor enter it.
    test::MakeFolder(folder.File("locked"), 0700);
    write("locked/inside");
    write("visible");
    list.SetDirectory(folder.Path());
    const int result = test::RunUnprivileged([&] {
        const int code = errorCodeOf([&] { list.SetDirectory(folder.File("locked")); });
        // Count() is 1 because "visible" is the only regular file directly in the folder.
        const bool unchanged = list.Directory() == folder.Path() && list.Count() == 1;
        return unchanged ? code : 100;
    });
    EXPECT_EQ(result, ioerror::AccessDenied);
}

class FileListBoxSelectionTest : public FileListBoxTest {
protected:
    void SetUp() override {
        // The names run "file100" to "file159", so byte order keeps them in the order they were
        // made.
        for (int i = 0; i < 60; ++i) // more rows than the list shows
            write("file" + std::to_string(100 + i));
        list.SetDirectory(folder.Path());
        // 120 pixels of height show only a few of the 60 rows.
        list.resize(200, 120);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                          list.visualItemRect(list.item(row)).center());
    }

    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (int i = 0; i < list.Count(); ++i) {
            if (list.Selected(i))
                rows.push_back(i);
        }
        return rows;
    }
};

TEST_F(FileListBoxSelectionTest, SelectAllSelectsEveryItemWithoutClick) {
    QSignalSpy clicks(&list, &TFileListBox::Click);
    list.SelectAll();
    EXPECT_EQ(list.SelCount(), 60);
    EXPECT_TRUE(list.Selected(59));
    list.SetSelected(3, false);
    EXPECT_EQ(list.SelCount(), 59);
    // The mask "file10*" matches file100 to file109, and listing them anew drops every selection.
    list.SetMask("file10*"); // re-listing drops the selection
    EXPECT_EQ(list.SelCount(), 0);
    EXPECT_EQ(clicks.count(), 0);
}

// Each mouse click raises one Click, whether it replaces, extends or toggles the selection.
TEST_F(FileListBoxSelectionTest, MouseSelectionRaisesClickAndExtends) {
    QSignalSpy clicks(&list, &TFileListBox::Click);
    clickRow(1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    clickRow(4, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2, 3, 4}));
    clickRow(2, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(clicks.count(), 3);
    clickRow(0);
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    EXPECT_EQ(clicks.count(), 4);
}

TEST_F(FileListBoxSelectionTest, KeyboardSelectionRaisesClick) {
    list.SetSelected(0, true);
    // NoUpdate moves the current row without touching the selection, so Down starts from row 0.
    list.setCurrentRow(0, QItemSelectionModel::NoUpdate);
    QSignalSpy clicks(&list, &TFileListBox::Click);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    QTest::keyClick(&list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2}));
    // Ctrl+A from the keyboard raises Click, unlike SelectAll called by the program.
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier); // the user's select-all
    EXPECT_EQ(list.SelCount(), 60);
    EXPECT_EQ(clicks.count(), 3);
}

// The program's selection of many named rows goes in as one range for each run of neighbours,
// added to what is selected, and raises no Click.
TEST_F(FileListBoxSelectionTest, SelectItemsAddsRunsOfNeighboursAsOneRangeEach) {
    struct Case {
        const char* label;
        std::vector<int> before; // selected first, one at a time
        std::vector<int> given;
        std::vector<int> selected;
        // How many ranges the selection model holds afterwards.
        int ranges;
    };
    // In "out of order and repeated", the runs are {0, 1, 2}, {7, 8, 9} and {59}, three ranges. In
    // "added to what is selected", 10 and 11 make one range, with 20 and 30 apart, three in all.
    const Case cases[] = {
        {"one run", {}, {3, 4, 5, 6}, {3, 4, 5, 6}, 1},
        {"out of order and repeated", {}, {9, 0, 8, 1, 2, 8, 59, 7}, {0, 1, 2, 7, 8, 9, 59}, 3},
        {"added to what is selected", {20}, {10, 11, 30}, {10, 11, 20, 30}, 3},
        {"nothing", {5}, {}, {5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        list.clearSelection();
        for (const int row : c.before)
            list.SetSelected(row, true);
        QSignalSpy clicks(&list, &TFileListBox::Click);
        list.SelectItems(c.given);
        EXPECT_EQ(selectedRows(), c.selected);
        EXPECT_EQ(list.SelCount(), static_cast<int>(c.selected.size()));
        // selection().size() counts QItemSelectionRange entries, so it shows how many ranges went
        // in.
        EXPECT_EQ(list.selectionModel()->selection().size(), c.ranges);
        EXPECT_EQ(clicks.count(), 0);
    }

    // A row that is not there selects nothing at all.
    list.clearSelection();
    // 60 is one past the last row of 0 to 59.
    EXPECT_THROW(list.SelectItems({1, 2, 60}), std::out_of_range);
    EXPECT_THROW(list.SelectItems({-1, 2}), std::out_of_range);
    // Neither call selected anything, not even rows 1 and 2, so every row is checked before any is
    // selected.
    EXPECT_EQ(list.SelCount(), 0);
}

// What a row reads as selected follows every change after it was read: the program's, the
// mouse's, the keyboard's, and a new folder's rows.
TEST_F(FileListBoxSelectionTest, SelectedFollowsEveryChangeOfTheSelection) {
    list.SelectItems({1, 2, 3});
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2, 3}));
    clickRow(10);
    EXPECT_EQ(selectedRows(), (std::vector<int>{10}));
    // Shift+Down extends from the row clicked last, 10, so the selection becomes 10 and 11.
    QTest::keyClick(list.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{10, 11}));
    list.SetSelected(10, false);
    EXPECT_EQ(selectedRows(), (std::vector<int>{11}));
    list.SelectAll();
    EXPECT_EQ(static_cast<int>(selectedRows().size()), list.Count());

    TempFolder other;
    WriteFile(other.File("a"), "a");
    WriteFile(other.File("b"), "b");
    list.SetDirectory(other.Path());
    // The new folder has two rows and none of the old selection.
    EXPECT_EQ(selectedRows(), std::vector<int>{});
    // Row 5 lies past the two rows now listed.
    EXPECT_THROW(list.Selected(5), std::out_of_range);
    list.SetSelected(1, true);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1}));
}

TEST_F(FileListBoxSelectionTest, RowsAreSixteenPixelsHigh) {
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(),
              std::max(16, list.fontMetrics().height()));
    // The icons are 16 by 16 pixels, the same as the row height.
    EXPECT_EQ(list.iconSize(), QSize(16, 16));
    EXPECT_FALSE(list.item(0)->icon().isNull());
}

} // namespace
} // namespace sumbrook
