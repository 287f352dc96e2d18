// Lists of whole folder trees on the headless page: a creation run over the subfolders judged
// against find and md5sum, relative lists that verify after the tree and the list move
// together, and the rows and counts of the files a list does not name.
#include "AwkwardTree.h"
#include "RunFixture.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/CreationRun.h"
#include "lists/FileTree.h"
#include "support/SmallDisk.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RunTest;
using TreeLists = RunTest;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The entry lines of a list we wrote: every line after the header's four.
std::vector<std::string> entryLines(const std::string& list) {
    const std::vector<std::string> lines = test::LinesOf(test::ReadFile(list));
    return {lines.begin() + std::min<std::ptrdiff_t>(4, std::ssize(lines)), lines.end()};
}

std::vector<std::string> entryNames(const std::string& list) {
    std::vector<std::string> names;
    for (const std::string& line : entryLines(list))
        names.push_back(test::NameIn(line));
    return names;
}

// Runs md5sum -c --strict on the list from the list's own folder.
test::CommandResult md5sumCheckIn(const std::string& listFolder, const std::string& listName) {
    return test::RunCommand(
        {"sh", "-c", "cd \"$1\" && md5sum -c --strict \"$2\"", "sh", listFolder, listName});
}

void makeFolders(const std::string& top, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (::mkdir((top + "/" + name).c_str(), 0755) != 0)
            throw std::runtime_error("cannot make " + top + "/" + name);
}

TEST_F(TreeLists, ASubfolderRunListsWhatFindFindsAndMd5sumAcceptsIt) {
    test::MakeAwkwardFolders(folder.Path());
    page.ListFolder(folder.Path()); // nothing selected: the run takes the tree
    page.includeSubfolders = true;
    test::TempFolder out;
    const std::string list = out.File("tree.md5");
    ASSERT_TRUE(Create(list));

    EXPECT_EQ(page.listing, entryLines(list));
    std::vector<std::string> names;
    for (const std::string& name : entryNames(list)) {
        EXPECT_TRUE(name.starts_with(folder.Path() + "/")) << name;
        names.push_back(name.substr(folder.Path().size() + 1));
    }
    EXPECT_EQ(names, WalkFiles(folder.Path()).names); // in the walk's order
    EXPECT_EQ(sorted(names), test::FoundByFind(folder.Path()));
    EXPECT_EQ(page.Progress.Snapshot().filesTotal, names.size());
    EXPECT_FALSE(page.Progress.Snapshot().walking);
    EXPECT_EQ(page.prompts.messages,
              std::vector<std::string>{std::to_string(names.size()) + " Checksums Created."});
    const test::CommandResult check = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(TreeLists, TheFiltersMaskPicksTheFilesBelowTheFolderToo) {
    test::MakeAwkwardFolders(folder.Path());
    page.mask = "*.nef";
    page.ListFolder(folder.Path());
    page.includeSubfolders = true;
    test::TempFolder out;
    ASSERT_TRUE(Create(out.File("pictures.md5")));
    EXPECT_EQ(entryNames(out.File("pictures.md5")),
              (std::vector<std::string>{folder.File("2024/link.NEF"),
                                        folder.File("2024/June/DSC_0001.NEF"),
                                        folder.File("2024/June/DSC_0002.NEF")}));
}

TEST_F(TreeLists, AListSavedInTheTreeIsNotListedInItself) {
    test::MakeAwkwardFolders(folder.Path());
    const std::string list = folder.File("2024/June/photos.md5");
    test::WriteFile(list, "an older list");
    page.ListFolder(folder.Path());
    page.includeSubfolders = true;
    ASSERT_TRUE(Create(list));
    const std::vector<std::string> names = entryNames(list);
    EXPECT_EQ(std::count(names.begin(), names.end(), list), 0);
    EXPECT_EQ(names.size(), test::FolderFiles().size());
    EXPECT_TRUE(page.prompts.errors.empty());
}

TEST_F(TreeLists, AFolderThatCannotBeReadIsCountedInTheMessageAndTheRunGoesOn) {
    test::MakeAwkwardFolders(folder.Path());
    makeFolders(folder.Path(), {"closed"});
    test::WriteFile(folder.File("closed/secret"), "secret");
    test::OpenForReading(folder.Path());
    ASSERT_EQ(::chmod(folder.File("closed").c_str(), 0700), 0);
    test::TempFolder out;
    ASSERT_EQ(::chown(out.Path().c_str(), 65534, 65534), 0);
    page.ListFolder(folder.Path());
    page.includeSubfolders = true;
    const std::string expected = std::to_string(test::FolderFiles().size()) +
                                 " Checksums Created. 1 folder(s) could not be read.";
    const int result = test::RunUnprivileged([&] {
        page.prompts.fileNames.push_back(out.File("tree.md5"));
        if (!page.Run(CreateBtnClick))
            return 1;
        return page.prompts.messages == std::vector<std::string>{expected} ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(entryNames(out.File("tree.md5")).size(), test::FolderFiles().size());
}

// The tree and its list are made in "before", which mv renames to "after"; the list must then
// verify all OK, by us and by md5sum run in the list's folder.
TEST_F(TreeLists, RelativeListsVerifyAfterTheTreeAndTheListMoveTogether) {
    struct Case {
        const char* label;
        std::string list;   // in the folder that moves
        bool subfolders;    // else the top's files, selected
        std::string prefix; // before each name of the tree
    };
    for (const Case& c : {
             Case{"at the tree's top", "Photos/photos.md5", true, ""},
             Case{"in a folder of the tree", "Photos/2024/photos.md5", true, "../"},
             Case{"beside the tree", "Lists/photos.md5", true, "../Photos/"},
             Case{"beside the folder, its files selected", "Lists/photos.md5", false, "../Photos/"},
         }) {
        SCOPED_TRACE(c.label);
        test::TempFolder moving;
        const std::string before = moving.File("before");
        const std::string after = moving.File("after");
        ASSERT_EQ(::mkdir(before.c_str(), 0755), 0);
        makeFolders(before, {"Photos", "Lists"});
        test::MakeAwkwardFolders(before + "/Photos");

        THeadlessPage maker;
        maker.ListFolder(before + "/Photos");
        maker.selected.assign(maker.items.size(), true);
        maker.includeSubfolders = c.subfolders;
        maker.relativePaths = true;
        // The tree's files before the list joins them.
        const std::vector<std::string> files =
            c.subfolders ? WalkFiles(before + "/Photos").names : maker.items;
        maker.prompts.fileNames.push_back(before + "/" + c.list);
        ASSERT_TRUE(maker.Run(CreateBtnClick));
        std::vector<std::string> expected;
        for (const std::string& name : files)
            expected.push_back(c.prefix + name);
        EXPECT_EQ(entryNames(before + "/" + c.list), expected);
        EXPECT_EQ(maker.listing, entryLines(before + "/" + c.list));

        const test::CommandResult moved = test::RunCommand({"mv", before, after});
        ASSERT_EQ(moved.exitCode, 0) << moved.err;
        THeadlessPage checker;
        checker.prompts.fileNames.push_back(after + "/" + c.list);
        ASSERT_TRUE(checker.Run(VerifyBtnClick));
        EXPECT_EQ(checker.results.rows.size(), expected.size());
        for (const std::string& row : checker.results.rows)
            EXPECT_TRUE(row.starts_with(std::string(StatusOk) + ": ")) << row;
        EXPECT_EQ(checker.label5.text, "No errors found");

        const std::size_t slash = c.list.rfind('/');
        const test::CommandResult check =
            md5sumCheckIn(after + "/" + c.list.substr(0, slash), c.list.substr(slash + 1));
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
}

// A photo tree listed, then changed: a file added at the top and one in a subfolder, one
// renamed, one deleted, hidden files added. The renamed and the deleted are missing, the added
// and the new name are not in the list; the hidden ones, the list itself and the files beside
// the tree are not shown.
TEST_F(TreeLists, FilesNotInTheListGetRowsOfTheirOwnCountedApart) {
    struct Case {
        const char* label;
        std::string list;   // beside the tree ("Lists/...") or in it ("Photos/...")
        bool relative;      // the list's entries
        std::string prefix; // before the tree's names in a relative list's rows
        bool notInList;     // the box
    };
    for (const Case& c : {
             Case{"an absolute list beside the tree", "Lists/photos.md5", false, "", true},
             Case{"an absolute list above the tree", "photos.md5", false, "", true},
             Case{"a relative list at the tree's top", "Photos/photos.md5", true, "", true},
             Case{"a relative list beside the tree", "Lists/photos.md5", true, "../Photos/", true},
             Case{"the box unticked", "Photos/photos.md5", true, "", false},
         }) {
        SCOPED_TRACE(c.label);
        test::TempFolder top;
        const std::string photos = top.File("Photos");
        makeFolders(top.Path(), {"Photos", "Lists", "Photos/sub", "Photos/sub/deep"});
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "sub/d.jpg", "sub/deep/e.jpg"})
            test::WriteFile(photos + "/" + name, name);
        test::WriteFile(top.File("beside.txt"), "beside");
        test::WriteFile(top.File("Lists/older.md5"), "beside");
        THeadlessPage maker;
        maker.ListFolder(photos);
        maker.includeSubfolders = true;
        maker.relativePaths = c.relative;
        maker.prompts.fileNames.push_back(top.File(c.list));
        ASSERT_TRUE(maker.Run(CreateBtnClick));

        test::WriteFile(photos + "/added.txt", "added");
        test::WriteFile(photos + "/sub/new.jpg", "new");
        ASSERT_EQ(::rename((photos + "/b.jpg").c_str(), (photos + "/b2.jpg").c_str()), 0);
        ASSERT_EQ(::unlink((photos + "/c.jpg").c_str()), 0);
        makeFolders(photos, {".cache"});
        test::WriteFile(photos + "/.cache/thumb", "hidden");
        test::WriteFile(photos + "/.hidden", "hidden");

        THeadlessPage checker;
        checker.reportNotInList = c.notInList;
        checker.prompts.fileNames.push_back(top.File(c.list));
        ASSERT_TRUE(checker.Run(VerifyBtnClick));
        const auto shown = [&](const std::string& name) {
            return c.relative ? c.prefix + name : photos + "/" + name;
        };
        std::vector<std::pair<std::string, int>> rows = {
            {std::string(StatusOk) + ": " + shown("a.jpg"), MarkerOk},
            {std::string(StatusMissing) + ": " + shown("b.jpg"), MarkerError},
            {std::string(StatusMissing) + ": " + shown("c.jpg"), MarkerError},
            {std::string(StatusOk) + ": " + shown("sub/d.jpg"), MarkerOk},
            {std::string(StatusOk) + ": " + shown("sub/deep/e.jpg"), MarkerOk},
        };
        if (c.notInList)
            for (const char* name : {"added.txt", "b2.jpg", "sub/new.jpg"})
                rows.emplace_back(std::string(StatusNotInList) + ": " + shown(name), MarkerNew);
        ASSERT_EQ(checker.results.rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(checker.results.rows[i], rows[i].first) << "row " << i;
            EXPECT_EQ(checker.MarkerOf(static_cast<int>(i)), rows[i].second) << "row " << i;
        }
        EXPECT_EQ(checker.ErrorCount, 2);
        EXPECT_EQ(checker.NotInListCount, c.notInList ? 3 : 0);
        EXPECT_EQ(checker.label6.text, "2");
        EXPECT_EQ(checker.label5.text,
                  c.notInList ? "error(s) found, 3 file(s) not in the list" : "error(s) found");
        EXPECT_EQ(checker.label5.colour, Red);
        EXPECT_TRUE(checker.prompts.messages.empty());
        EXPECT_FALSE(checker.Progress.Snapshot().walking);
    }
}

TEST_F(TreeLists, WithoutErrorsTheSummaryTellsTheFilesNotInTheList) {
    struct Case {
        const char* label;
        std::vector<std::string> added;
        std::string status;
        std::uint32_t colour;
    };
    for (const Case& c : {
             Case{"none", {}, "No errors found, 0 file(s) not in the list", DarkGreen},
             Case{"one", {"new.txt"}, "No errors found, 1 file(s) not in the list", Amber},
         }) {
        SCOPED_TRACE(c.label);
        test::TempFolder tree;
        test::WriteFile(tree.File("a.txt"), "a");
        THeadlessPage maker;
        maker.ListFolder(tree.Path());
        maker.includeSubfolders = true;
        maker.prompts.fileNames.push_back(tree.File("list.md5"));
        ASSERT_TRUE(maker.Run(CreateBtnClick));
        for (const std::string& name : c.added)
            test::WriteFile(tree.File(name), name);

        THeadlessPage checker;
        checker.reportNotInList = true;
        checker.prompts.fileNames.push_back(tree.File("list.md5"));
        ASSERT_TRUE(checker.Run(VerifyBtnClick));
        EXPECT_EQ(checker.results.rows.size(), 1 + c.added.size());
        EXPECT_EQ(checker.label5.text, c.status);
        EXPECT_EQ(checker.label5.colour, c.colour);
        EXPECT_FALSE(checker.label6.visible);
    }
}

// Its relative names are found with "/" for "\\", and so are the files they name in the tree.
TEST_F(TreeLists, AListWrittenOnWindowsNamesTheFilesBelowItsFolder) {
    makeFolders(folder.Path(), {"sub"});
    test::WriteFile(folder.File("a.jpg"), "a");
    test::WriteFile(folder.File("sub/d.jpg"), "d");
    test::WriteFile(folder.File("sub/new.jpg"), "new");
    test::WriteFile(folder.File("list.md5"), test::Md5sumOf(folder.File("a.jpg")) + " *a.jpg\r\n" +
                                                 test::Md5sumOf(folder.File("sub/d.jpg")) +
                                                 " *sub\\d.jpg\r\n");
    page.reportNotInList = true;
    ASSERT_TRUE(Verify(folder.File("list.md5")));
    EXPECT_EQ(page.results.rows,
              (std::vector<std::string>{std::string(StatusOk) + ": a.jpg",
                                        std::string(StatusOk) + ": sub\\d.jpg",
                                        std::string(StatusNotInList) + ": sub/new.jpg"}));
}

TEST_F(TreeLists, AFolderTheSearchCannotReadIsToldOnceTheRunEnds) {
    MakeFiles({{"a.txt", "a"}});
    makeFolders(folder.Path(), {"closed"});
    test::WriteFile(folder.File("closed/new.txt"), "new");
    SelectAll();
    test::TempFolder out;
    const std::string list = out.File("list.md5");
    ASSERT_TRUE(Create(list));
    test::OpenForReading(folder.Path());
    test::OpenForReading(out.Path());
    ASSERT_EQ(::chmod(folder.File("closed").c_str(), 0700), 0);
    THeadlessPage checker;
    checker.reportNotInList = true;
    const int result = test::RunUnprivileged([&] {
        checker.prompts.fileNames.push_back(list);
        if (!checker.Run(VerifyBtnClick) || checker.results.rows.size() != 1)
            return 1;
        if (checker.label5.text != "No errors found, 0 file(s) not in the list")
            return 2;
        return checker.prompts.messages ==
                       std::vector<std::string>{"1 folder(s) could not be read; files in them "
                                                "that are not in the list cannot be shown."}
                   ? 0
                   : 3;
    });
    EXPECT_EQ(result, 0);
}

// The NEW rows of a verification, each as the path it shows.
std::vector<std::string> newRows(const THeadlessPage& checked) {
    std::vector<std::string> paths;
    const std::string prefix = std::string(StatusNotInList) + ": ";
    for (std::size_t row = 0; row < checked.results.rows.size(); ++row)
        if (checked.MarkerOf(static_cast<int>(row)) == MarkerNew)
            paths.push_back(checked.results.rows[row].substr(prefix.size()));
    return paths;
}

constexpr const char* OnlyNamedFolders = " \u00B7 looked only through the folders the list names";

// A list naming a file of /etc and one of a temporary folder lies in "/": only their folders
// are looked through, never /proc, /sys or the rest of the system.
TEST_F(TreeLists, AListAcrossTheSystemLooksOnlyThroughTheFoldersItNames) {
    const std::string named = "/etc/hostname";
    struct stat status {};
    if (::stat(named.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        GTEST_SKIP() << "no " << named << " here";
    test::WriteFile(folder.File("f.txt"), "f");
    test::WriteFile(folder.File("new.txt"), "new");
    const std::string list = folder.File("list.md5");
    test::WriteFile(list, test::Md5sumOf(named) + " *" + named + "\n" +
                              test::Md5sumOf(folder.File("f.txt")) + " *" + folder.File("f.txt") +
                              "\n");
    page.reportNotInList = true;
    ASSERT_TRUE(Verify(list));
    const std::vector<std::string> found = newRows(page);
    // At most the files of /etc besides the one named, and the temporary folder's new one.
    const std::size_t etcFiles = WalkFiles("/etc").names.size();
    EXPECT_LE(found.size(), etcFiles);
    for (const std::string& path : found)
        EXPECT_TRUE(path.starts_with("/etc/") || path == folder.File("new.txt")) << path;
    EXPECT_NE(std::find(found.begin(), found.end(), folder.File("new.txt")), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), named), found.end());
    EXPECT_EQ(page.label5.text, "No errors found, " + std::to_string(found.size()) +
                                    " file(s) not in the list" + OnlyNamedFolders);
    EXPECT_TRUE(page.Progress.Snapshot().onlyNamedFolders);
}

// A list whose entries lie in a user's home folder looks through their folders, not through
// the whole home; the home's own files only where entries lie there too, and then without its
// other subfolders.
TEST_F(TreeLists, AListAcrossAHomeFolderLooksOnlyThroughTheFoldersItNames) {
    makeFolders(folder.Path(), {"a", "a/deep", "b", "c"});
    for (const char* name : {"top.txt", "q.txt", "a/x", "a/w", "a/deep/v", "b/y", "c/z"})
        test::WriteFile(folder.File(name), name);
    const auto entry = [&](const std::string& name) {
        return test::Md5sumOf(folder.File(name)) + " *" + name + "\n";
    };
    struct Case {
        const char* label;
        std::string list;
        std::vector<std::string> found;
    };
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(folder.Path()));
    for (const Case& c : {
             Case{"below", entry("a/x") + entry("b/y"), {"a/w", "a/deep/v"}},
             Case{"in it", entry("top.txt") + entry("a/x"), {"q.txt", "a/w", "a/deep/v"}},
         }) {
        SCOPED_TRACE(c.label);
        test::WriteFile(folder.File("list.md5"), c.list);
        THeadlessPage checker;
        checker.reportNotInList = true;
        checker.prompts.fileNames.push_back(folder.File("list.md5"));
        ASSERT_TRUE(checker.Run(VerifyBtnClick));
        EXPECT_EQ(newRows(checker), c.found);
        EXPECT_EQ(checker.label5.text, "No errors found, " + std::to_string(c.found.size()) +
                                           " file(s) not in the list" + OnlyNamedFolders);
    }
    qputenv("HOME", home);
    // Any other folder is looked through whole, as before.
    test::WriteFile(folder.File("c/list.md5"), test::Md5sumOf(folder.File("c/z")) + " *z\n");
    ASSERT_TRUE(::mkdir(folder.File("c/more").c_str(), 0755) == 0);
    test::WriteFile(folder.File("c/more/m"), "m");
    page.reportNotInList = true;
    ASSERT_TRUE(Verify(folder.File("c/list.md5")));
    EXPECT_EQ(newRows(page), std::vector<std::string>{"more/m"});
    EXPECT_EQ(page.label5.text, "No errors found, 1 file(s) not in the list");
}

// Another file system mounted inside the tree is not looked through: its files are no files
// the list left out.
TEST_F(TreeLists, TheSearchDoesNotEnterAnotherFileSystemInTheTree) {
    makeFolders(folder.Path(), {"disk", "sub"});
    test::WriteFile(folder.File("f"), "f");
    test::WriteFile(folder.File("sub/g"), "g");
    const test::SmallDiskRun run = test::OnSmallDisk(folder.File("disk"), 1 << 20, [&] {
        test::WriteFile(folder.File("disk/x"), "x");
        test::WriteFile(folder.File("list.md5"), test::Md5sumOf(folder.File("f")) + " *f\n");
        THeadlessPage checker;
        checker.reportNotInList = true;
        checker.prompts.fileNames.push_back(folder.File("list.md5"));
        if (!checker.Run(VerifyBtnClick))
            return std::string("the run failed");
        std::string rows;
        for (const std::string& row : checker.results.rows)
            rows += row + "\n";
        return rows + checker.label5.text;
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.result,
              std::string(StatusOk) +
                  ": f\nNEW - Not In List: sub/g\nNo errors found, 1 file(s) not in the list");
}

// Looking only through the folders a list names, each folder's way down to the entries below it
// is its own: another folder's way does not lead into a disk mounted in this one.
TEST_F(TreeLists, EachFolderTheSearchLooksThroughHasItsOwnWayDown) {
    makeFolders(folder.Path(), {"a", "a/b", "a/b/m", "b", "b/m", "b/m/deep"});
    test::WriteFile(folder.File("a/f"), "f");
    test::WriteFile(folder.File("b/m/deep/g"), "g");
    const test::SmallDiskRun run = test::OnSmallDisk(folder.File("a/b/m"), 1 << 20, [&] {
        test::WriteFile(folder.File("a/b/m/z"), "z");
        test::WriteFile(folder.File("list.md5"), test::Md5sumOf(folder.File("a/f")) + " *a/f\n" +
                                                     test::Md5sumOf(folder.File("b/m/deep/g")) +
                                                     " *b/m/deep/g\n");
        ::setenv("HOME", folder.Path().c_str(), 1); // this child's alone
        THeadlessPage checker;
        checker.reportNotInList = true;
        checker.prompts.fileNames.push_back(folder.File("list.md5"));
        if (!checker.Run(VerifyBtnClick))
            return std::string("the run failed");
        std::string rows;
        for (const std::string& row : newRows(checker))
            rows += row + "\n";
        return rows + checker.label5.text;
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.result,
              std::string("No errors found, 0 file(s) not in the list") + OnlyNamedFolders);
}

// The tool's options drive the same runs: a relative list of the tree, checked for files not in
// it, and the walk printed as find prints its files.
TEST_F(TreeLists, TheBenchToolTakesTheOptionsAsFlags) {
    makeFolders(folder.Path(), {"a"});
    test::WriteFile(folder.File("x"), "x");
    test::WriteFile(folder.File("a/y"), "y");
    const std::string list = folder.File("list.md5");
    const test::CommandResult made = test::RunCommand(
        {SUMBROOK_BENCH, "create", "--subfolders", "--relative", list, folder.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "2 Checksums Created.\n");
    EXPECT_EQ(entryNames(list), (std::vector<std::string>{"x", "a/y"}));

    test::WriteFile(folder.File("a/new"), "new");
    const test::CommandResult checked =
        test::RunCommand({SUMBROOK_BENCH, "verify", "--not-in-list", list});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, "ok\tFile OK: x\nok\tFile OK: a/y\nnew\tNEW - Not In List: a/new\n"
                           "No errors found, 1 file(s) not in the list\n");

    const test::CommandResult walked = test::RunCommand({SUMBROOK_BENCH, "walk", folder.Path()});
    EXPECT_EQ(walked.exitCode, 0) << walked.err;
    EXPECT_EQ(walked.out, list + "\n" + folder.File("x") + "\n" + folder.File("a/new") + "\n" +
                              folder.File("a/y") + "\n");
    EXPECT_EQ(test::RunCommand({SUMBROOK_BENCH, "create", "--subfolders", list, folder.Path(), "x"})
                  .exitCode,
              2);
}

} // namespace
} // namespace sumbrook
