// The folder list: what it shows, how a folder is opened, and what opening one changes.
#include "WidgetTestSupport.h"
#include "platform/ErrorReport.h"
#include "platform/InOutError.h"
#include "tests/support/TestSupport.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/FileListBox.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::TempFolder;
using test::WriteFile;

// Every row's path from top to bottom, ancestor rows included.
std::vector<std::string> pathsOf(const TDirectoryListBoxEx& list) {
    std::vector<std::string> paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.push_back(list.ItemPath(i));
    return paths;
}

// The rows of folder's ancestors from "/" down to folder itself.
std::vector<std::string> chainOf(const std::string& folder) {
    // For "/tmp/x", the slash at 4 pushes "/tmp". The next find gives npos, and substr(0, npos)
    // pushes all of "/tmp/x" before returning, so the result is {"/", "/tmp", "/tmp/x"}.
    std::vector<std::string> chain{"/"};
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        chain.push_back(folder.substr(0, slash));
        if (slash == std::string::npos)
            return chain;
    }
}

// Each test starts with the list open on a new folder that holds four visible subfolders, a hidden
// one, a link to a folder, a regular file and a FIFO, with the file list attached and error
// reports collected instead of shown.
class DirectoryListBoxTest : public testing::Test {
protected:
    void SetUp() override {
        // Reports are collected, so a test can tell a failure that was reported from one that was
        // thrown.
        SetErrorReporter([this](const std::string& text) { reports.push_back(text); });
        test::MakeFolder(folder.File("beta"));
        test::MakeFolder(folder.File("Alpha"));
        test::MakeFolder(folder.File(".hidden"));
        test::MakeFolder(folder.File("alpha"));
        // A link that leads to a folder is expected among the folder rows.
        test::MakeSymlink("beta", folder.File("link-to-beta"));
        WriteFile(folder.File("file.txt"), "x");
        WriteFile(folder.File("beta/in-beta.txt"), "x");
        // Neither the FIFO nor file.txt may show up as a folder; file.txt is the one item the
        // attached file list shows.
        test::MakeFifo(folder.File("fifo"));
        // Attached before the first SetDirectory, so the file list follows from the start.
        folders.SetFileList(&files);
        folders.SetDirectory(folder.Path());
        folders.resize(300, 400);
        folders.show();
        // The mouse tests click at the rows' screen positions, so the window must be exposed
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&folders));
    }
    // Clears the reporter, so later reports cannot reach this fixture's vector once it is gone.
    void TearDown() override { SetErrorReporter(nullptr); }

    // A path without a row records a failure and gives 0, so the test goes on against row 0
    // instead of crashing.
    int rowOf(const std::string& path) const {
        for (int i = 0; i < folders.Count(); ++i) {
            if (folders.ItemPath(i) == path)
                return i;
        }
        ADD_FAILURE() << "no row for " << path;
        return 0;
    }
    QPoint centreOf(int row) const { return folders.visualItemRect(folders.RowItem(row)).center(); }

    // Members are built in order and destroyed in reverse, so the lists go before the temporary
    // folder and the keeper goes last.
    test::CurrentFolderKeeper keeper;
    TempFolder folder;
    TDirectoryListBoxEx folders;
    TFileListBox files;
    std::vector<std::string> reports;
};

// "Alpha" comes before "alpha" and "beta" because the order goes by bytes. ".hidden", "file.txt"
// and "fifo" are left out.
TEST_F(DirectoryListBoxTest, ShowsAncestorsThenSortedVisibleSubfolders) {
    std::vector<std::string> expected = chainOf(folder.Path());
    for (const char* name : {"Alpha", "alpha", "beta", "link-to-beta"})
        expected.push_back(folder.File(name));
    EXPECT_EQ(pathsOf(folders), expected);
    const int self = rowOf(folder.Path());
    EXPECT_EQ(folders.currentItem(), folders.RowItem(self));
    EXPECT_EQ(folders.RowItem(0)->text(0), "/");
    EXPECT_EQ(folders.RowItem(self + 1)->text(0), "Alpha");
    // Indented like a tree: every ancestor deeper than the one above it.
    for (int i = 1; i <= self + 1; ++i)
        EXPECT_GT(folders.visualItemRect(folders.RowItem(i)).left(),
                  folders.visualItemRect(folders.RowItem(i - 1)).left());
    // A row is 16 pixels high unless the font's line is taller.
    EXPECT_EQ(folders.visualItemRect(folders.RowItem(self + 1)).height(),
              std::max(16, folders.fontMetrics().height()));
}

// Opening a folder also sets the attached file list and the process's current folder.
TEST_F(DirectoryListBoxTest, FollowsItsFolderWithFileListAndCurrentFolder) {
    EXPECT_EQ(files.Directory(), folder.Path());
    EXPECT_EQ(files.Count(), 1); // file.txt
    EXPECT_EQ(test::CurrentFolderPath(), folder.Path());
    folders.SetDirectory("/");
    EXPECT_EQ(folders.Directory(), "/");
    EXPECT_EQ(pathsOf(folders).front(), "/");
    EXPECT_EQ(files.Directory(), "/");
    EXPECT_EQ(test::CurrentFolderPath(), "/");
}

// A single click moves the current row and the selection only. The folder, the file list and the
// current folder stay, and no DirectoryChanged is raised.
TEST_F(DirectoryListBoxTest, SingleClickOnlySelects) {
    QSignalSpy changes(&folders, &TDirectoryListBoxEx::DirectoryChanged);
    const int beta = rowOf(folder.File("beta"));
    QTest::mouseClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(beta));
    EXPECT_EQ(folders.currentItem(), folders.RowItem(beta));
    EXPECT_TRUE(folders.RowItem(beta)->isSelected());
    EXPECT_EQ(folders.Directory(), folder.Path());
    EXPECT_EQ(files.Directory(), folder.Path());
    EXPECT_EQ(test::CurrentFolderPath(), folder.Path());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(DirectoryListBoxTest, DoubleClickOpensAndRelistsTheFileList) {
    QSignalSpy changes(&folders, &TDirectoryListBoxEx::DirectoryChanged);
    QTest::mouseDClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier,
                       centreOf(rowOf(folder.File("beta"))));
    EXPECT_EQ(folders.Directory(), folder.File("beta"));
    EXPECT_EQ(files.Directory(), folder.File("beta"));
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(files.Item(0), "in-beta.txt");
    EXPECT_EQ(test::CurrentFolderPath(), folder.File("beta"));
    EXPECT_EQ(changes.count(), 1);
    // beta has no subfolders, so after it is opened the rows are only its chain of ancestors.
    EXPECT_EQ(pathsOf(folders), chainOf(folder.File("beta")));
    // An ancestor row opens the way up.
    QTest::mouseDClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier,
                       centreOf(rowOf(folder.Path())));
    EXPECT_EQ(folders.Directory(), folder.Path());
    EXPECT_EQ(files.Directory(), folder.Path());
    EXPECT_TRUE(reports.empty());
}

// Both Return and Enter must open the folder. SetDirectory puts each round back on the starting
// folder, so Down always lands on "Alpha".
TEST_F(DirectoryListBoxTest, EnterOpensTheSelectedFolder) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        folders.SetDirectory(folder.Path());
        QSignalSpy changes(&folders, &TDirectoryListBoxEx::DirectoryChanged);
        // "Alpha" is the first subfolder, in the row just below the folder itself.
        QTest::keyClick(&folders, Qt::Key_Down); // from the folder itself to "Alpha"
        EXPECT_EQ(folders.Directory(), folder.Path());
        QTest::keyClick(&folders, key);
        EXPECT_EQ(folders.Directory(), folder.File("Alpha"));
        EXPECT_EQ(files.Directory(), folder.File("Alpha"));
        EXPECT_EQ(test::CurrentFolderPath(), folder.File("Alpha"));
        EXPECT_EQ(changes.count(), 1);
    }
}

// The row still stands after the folder is removed. Opening it from the list is reported through
// the reporter, not thrown, and changes nothing.
TEST_F(DirectoryListBoxTest, FolderThatVanishedIsReportedNotThrown) {
    const int alpha = rowOf(folder.File("alpha"));
    ASSERT_EQ(::rmdir(folder.File("alpha").c_str()), 0);
    QSignalSpy changes(&folders, &TDirectoryListBoxEx::DirectoryChanged);
    QTest::mouseDClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(alpha));
    EXPECT_EQ(reports, std::vector<std::string>{"File not found."});
    EXPECT_EQ(folders.Directory(), folder.Path());
    EXPECT_EQ(test::CurrentFolderPath(), folder.Path());
    EXPECT_EQ(changes.count(), 0);
}

// Called from the program, SetDirectory throws instead, and neither list moves.
TEST_F(DirectoryListBoxTest, MissingFolderThrowsFileNotFound) {
    try {
        folders.SetDirectory(folder.File("missing"));
        // Reached only when SetDirectory returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode(), ioerror::FileNotFound);
    }
    EXPECT_EQ(folders.Directory(), folder.Path());
    EXPECT_EQ(files.Directory(), folder.Path());
}

// 0711 lets anyone enter but not list, and 0744 lets anyone list but not enter. Each must give
// AccessDenied from the child, which then exits with the error code.
TEST_F(DirectoryListBoxTest, FolderNobodyMayEnterThrowsAndChangesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    // 0755 lets user 65534 reach the subfolders at all.
    test::ChangeMode(folder.Path(), 0755);
    test::MakeFolder(folder.File("unreadable"), 0711);  // may be entered, not read
    test::MakeFolder(folder.File("unenterable"), 0744); // may be read, not entered
    test::MakeFolder(folder.File("unenterable/sub"));
    for (const char* name : {"unreadable", "unenterable"}) {
        // The forked child works on its own copies of the widgets, so what it does leaves the
        // parent's lists as they were.
        const int result = test::RunUnprivileged([&] {
            int code = 0;
            try {
                folders.SetDirectory(folder.File(name));
            } catch (const EInOutError& error) {
                code = error.ErrorCode();
            }
            const bool unchanged = folders.Directory() == folder.Path() &&
                                   files.Directory() == folder.Path() &&
                                   test::CurrentFolderPath() == folder.Path();
            // 100 differs from every code expected, so a changed state shows up as a mismatch.
            return unchanged ? code : 100;
        });
        EXPECT_EQ(result, ioerror::AccessDenied) << name;
    }
}

// The byte 0xE9 on its own is not valid UTF-8. The row text shows it escaped, while opening the
// row uses the raw bytes.
TEST_F(DirectoryListBoxTest, NameBytesThatAreNotUtf8OpenTheirFolder) {
    const std::string name = "caf\xE9";
    test::MakeFolder(folder.File(name));
    // Set again, so the list is read anew and picks up the folder just made.
    folders.SetDirectory(folder.Path());
    const int row = rowOf(folder.File(name));
    EXPECT_EQ(folders.RowItem(row)->text(0), QStringLiteral("caf\\xE9"));
    QTest::mouseDClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(row));
    EXPECT_EQ(folders.Directory(), folder.File(name));
}

// The list remembers the last folder shown on each volume and goes back to it when that volume is
// chosen again.
TEST_F(DirectoryListBoxTest, DriveMovesToTheVolumesLastFolder) {
    // Two volumes: "/" and a folder of our own standing in for a second one.
    const std::string volume = folder.File("beta");
    test::MakeFolder(volume + "/deeper");
    // The volume source is replaced, so the test does not depend on the machine's real mounts.
    folders.SetVolumeSource([&] { return std::vector<std::string>{"/", volume}; });
    folders.SetDirectory(folder.File("Alpha"));
    QSignalSpy changes(&folders, &TDirectoryListBoxEx::DirectoryChanged);

    folders.SetDrive("/"); // already there: nothing moves
    EXPECT_EQ(changes.count(), 0);
    folders.SetDrive(volume); // never shown before: its root
    EXPECT_EQ(folders.Directory(), volume);
    folders.SetDirectory(volume + "/deeper");
    // Back on "/", the list returns to Alpha, the last folder shown on that volume, and not to
    // "/".
    folders.SetDrive("/");
    EXPECT_EQ(folders.Directory(), folder.File("Alpha"));
    EXPECT_EQ(files.Directory(), folder.File("Alpha"));
    folders.SetDrive(volume);
    EXPECT_EQ(folders.Directory(), volume + "/deeper");
    EXPECT_EQ(test::CurrentFolderPath(), volume + "/deeper");
    // Four changes in all: to volume, to deeper, back to Alpha and back to deeper. The first
    // SetDrive("/") added none.
    EXPECT_EQ(changes.count(), 4);

    // A last folder that is gone gives way to the volume's root.
    folders.SetDrive("/");
    ASSERT_EQ(::rmdir((volume + "/deeper").c_str()), 0);
    folders.SetDrive(volume);
    EXPECT_EQ(folders.Directory(), volume);
}

// A deep folder in a short list: the folder shown is scrolled into view, also when the list
// gets its height only after the folder was set (as a window laid out at another scale does).
TEST_F(DirectoryListBoxTest, TheFolderShownStaysInViewWhenTheListIsMadeShorter) {
    // Six levels below the temporary folder make more rows than a list 60 pixels high can show.
    std::string deep = folder.Path();
    for (const char* name : {"one", "two", "three", "four", "five", "six"}) {
        deep += std::string("/") + name;
        test::MakeFolder(deep);
    }
    folders.SetDirectory(deep);
    folders.resize(300, 60);
    // Lets the resize and its layout take effect before the current row's place is measured.
    QCoreApplication::processEvents();
    const QRect shown = folders.visualItemRect(folders.currentItem());
    EXPECT_TRUE(folders.viewport()->rect().contains(shown))
        << shown.top() << ".." << shown.bottom() << " in 0.." << folders.viewport()->height();
}

} // namespace
} // namespace sumbrook
