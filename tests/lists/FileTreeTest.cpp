// The walk of a folder tree by the file list's rules, against find over the same rules: hidden
// files and folders, links to files and folders, a loop, a FIFO, awkward names, a folder the user
// may not read; its fixed order, the mask, a stop; a folder bound inside itself, the bounds of
// file systems; and the path arithmetic of trees.
#include "lists/FileTree.h"

#include "AwkwardTree.h"
#include "lists/TreePaths.h"
#include "platform/InOutError.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace sumbrook {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> namesOf(const std::vector<test::TAwkwardFile>& files) {
    std::vector<std::string> names;
    for (const test::TAwkwardFile& file : files)
        names.push_back(file.name);
    return names;
}

TEST(FileTree, TakesTheFilesFindFindsByTheSameRules) {
    test::TempFolder folder;
    test::MakeAwkwardFolders(folder.Path());
    const TTreeFiles tree = WalkFiles(folder.Path());
    EXPECT_EQ(sorted(tree.names), test::FoundByFind(folder.Path()));
    EXPECT_EQ(sorted(tree.names), sorted(namesOf(test::FolderFiles())));
    EXPECT_EQ(tree.unreadFolders, 0);
    EXPECT_FALSE(tree.stopped);
}

TEST(FileTree, GivesEachFoldersFilesByNameThenItsSubfoldersDepthFirst) {
    test::TempFolder folder;
    for (const char* name : {"/m", "/c", "/c/d"})
        ASSERT_EQ(::mkdir(folder.File(name).c_str(), 0755), 0);
    // Names that share their first eight bytes, too, in byte order.
    for (const char* name : {"b.txt", "Z.txt", "a.txt", "m/2", "m/1", "c/e", "c/d/f", "picture-2",
                             "picture-30", "picture-1", "picture-3", "picture-20", "picture-10"})
        test::WriteFile(folder.File(name), name);
    EXPECT_EQ(WalkFiles(folder.Path()).names,
              (std::vector<std::string>{"Z.txt", "a.txt", "b.txt", "picture-1", "picture-10",
                                        "picture-2", "picture-20", "picture-3", "picture-30", "c/e",
                                        "c/d/f", "m/1", "m/2"}));
}

// The mask picks files by their names; folders are walked whatever theirs.
TEST(FileTree, AppliesTheMaskToTheNamesOfFilesAlone) {
    test::TempFolder folder;
    test::MakeAwkwardFolders(folder.Path());
    struct Case {
        std::string mask;
        std::vector<std::string> names;
    };
    for (const Case& c : {
             Case{"*.nef", {"2024/link.NEF", "2024/June/DSC_0001.NEF", "2024/June/DSC_0002.NEF"}},
             Case{"*.jpg;x*", {"2024/May/a b.jpg", "odd \xFF dir/x,y"}},
             Case{"DSC_000?.NEF", {"2024/June/DSC_0001.NEF", "2024/June/DSC_0002.NEF"}},
         }) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(WalkFiles(folder.Path(), c.mask).names, c.names);
    }
}

// A folder the user may not read is counted and passed over; find, run as the same user, sees
// the same files.
TEST(FileTree, PassesOverAFolderItCannotReadAndCountsIt) {
    test::TempFolder folder;
    test::MakeAwkwardFolders(folder.Path());
    ASSERT_EQ(::mkdir(folder.File("closed").c_str(), 0755), 0);
    test::WriteFile(folder.File("closed/secret"), "secret");
    test::OpenForReading(folder.Path());
    ASSERT_EQ(::chmod(folder.File("closed").c_str(), 0700), 0);
    const int result = test::RunUnprivileged([&] {
        const TTreeFiles tree = WalkFiles(folder.Path());
        if (tree.unreadFolders != 1)
            return 1;
        if (sorted(tree.names) != test::FoundByFind(folder.Path()))
            return 2;
        return sorted(tree.names) == sorted(namesOf(test::FolderFiles())) ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}

TEST(FileTree, StopsWhenTheWatchSaysSoAndFailsOnATopItCannotRead) {
    test::TempFolder folder;
    test::MakeAwkwardFolders(folder.Path());
    std::vector<std::size_t> seen;
    const TTreeFiles tree = WalkFiles(folder.Path(), "*.*", [&](std::size_t found) {
        seen.push_back(found);
        return seen.size() < 2;
    });
    EXPECT_TRUE(tree.stopped);
    // The top's files, then those of its first subfolder, "2024".
    const std::size_t topFiles = test::AwkwardFiles().size() - 1;
    EXPECT_EQ(seen, (std::vector<std::size_t>{topFiles, topFiles + 2}));
    EXPECT_EQ(tree.names.size(), topFiles + 2);

    try {
        WalkFiles(folder.File("no such folder"));
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode(), ioerror::FileNotFound);
    }
}

// The names of a walk, one a line, for a forked child to hand back.
std::string joinedNames(const TTreeFiles& tree) {
    std::string text;
    for (const std::string& name : tree.names)
        text += name + "\n";
    return text + "unread " + std::to_string(tree.unreadFolders);
}

// A folder bound onto a folder inside itself repeats itself without end, as a network or FUSE
// folder can; the walk passes over the folder it is already inside, bounded or not.
TEST(FileTree, PassesOverAFolderItIsAlreadyInside) {
    test::TempFolder scratch;
    test::TempFolder folder;
    const std::string top = folder.File("top");
    for (const std::string name : {"", "/inner", "/inner/loop"})
        ASSERT_EQ(::mkdir((top + name).c_str(), 0755), 0);
    test::WriteFile(top + "/f", "f");
    test::WriteFile(top + "/inner/g", "g");
    // The mount namespace of the small disk's child holds the loop too.
    const test::SmallDiskRun run = test::OnSmallDisk(scratch.Path(), 1 << 20, [&] {
        if (::mount(top.c_str(), (top + "/inner/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("no bind mount");
        // Without the check, the walk would go down until the descriptors ran out.
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        TWalkBounds bounded;
        struct stat status {};
        ::stat(top.c_str(), &status);
        bounded.fileSystems = {status.st_dev};
        bounded.realFileSystemsOnly = true;
        return joinedNames(WalkFiles(top)) + "\n" + joinedNames(WalkFiles(top, "*.*", {}, bounded));
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.result, "f\ninner/g\nunread 0\nf\ninner/g\nunread 0");
}

// A walk bounded to the file systems given does not enter another one mounted inside the
// tree, except on the way to a folder it must reach; an unbounded walk (a creation run's)
// still does.
TEST(FileTree, StaysOnTheFileSystemsItIsBoundTo) {
    test::TempFolder folder;
    for (const char* name : {"/disk", "/sub"})
        ASSERT_EQ(::mkdir(folder.File(name).c_str(), 0755), 0);
    test::WriteFile(folder.File("f"), "f");
    test::WriteFile(folder.File("sub/g"), "g");
    struct stat status {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &status), 0);
    const test::SmallDiskRun run = test::OnSmallDisk(folder.File("disk"), 1 << 20, [&] {
        ::mkdir(folder.File("disk/deep").c_str(), 0755);
        test::WriteFile(folder.File("disk/x"), "x");
        test::WriteFile(folder.File("disk/deep/y"), "y");
        TWalkBounds bounded;
        bounded.fileSystems = {status.st_dev};
        TWalkBounds through = bounded;
        through.throughFolders = {"disk/deep"};
        return joinedNames(WalkFiles(folder.Path())) + "\n" +
               joinedNames(WalkFiles(folder.Path(), "*.*", {}, bounded)) + "\n" +
               joinedNames(WalkFiles(folder.Path(), "*.*", {}, through));
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(run.result, "f\ndisk/x\ndisk/deep/y\nsub/g\nunread 0\n"
                          "f\nsub/g\nunread 0\n"
                          "f\ndisk/x\ndisk/deep/y\nsub/g\nunread 0");
}

// The file systems the kernel makes up hold no files of anyone's: a walk for real files gives
// none there, and reads no folder of theirs.
TEST(FileTree, GivesNoFilesOfThePseudoFileSystems) {
    // Each where the kernel's file system is mounted: a root made for a build may hold /sys as
    // an empty folder of its own.
    std::vector<std::string> tops;
    for (const auto& [top, kind] : {std::pair{"/proc", PROC_SUPER_MAGIC},
                                    {"/proc/self", PROC_SUPER_MAGIC},
                                    {"/sys", SYSFS_MAGIC},
                                    {"/sys/kernel", SYSFS_MAGIC}}) {
        struct statfs system {};
        if (::statfs(top, &system) == 0 &&
            system.f_type == static_cast<decltype(system.f_type)>(kind))
            tops.push_back(top);
    }
    ASSERT_FALSE(tops.empty()) << "neither /proc nor /sys is mounted";
    const test::CommandResult dev = test::RunCommand({"findmnt", "-n", "-o", "FSTYPE", "/dev"});
    if (dev.out == "devtmpfs\n")
        tops.push_back("/dev");
    TWalkBounds real;
    real.realFileSystemsOnly = true;
    for (const std::string& top : tops) {
        SCOPED_TRACE(top);
        std::size_t folders = 0;
        const TTreeFiles tree = WalkFiles(
            top, "*.*", [&](std::size_t) { return ++folders < 50; }, real);
        EXPECT_EQ(tree.names, std::vector<std::string>{});
        EXPECT_EQ(folders, 0u);
    }
    // Only made-up file systems: a real one below them is walked.
    test::TempFolder folder;
    test::WriteFile(folder.File("f"), "f");
    EXPECT_EQ(WalkFiles(folder.Path(), "*.*", {}, real).names, std::vector<std::string>{"f"});
}

TEST(TreePaths, WorkOutTheWayBetweenFoldersFromTheirText) {
    struct Case {
        std::string from, to, relative, common;
    };
    for (const Case& c : {
             Case{"/a/b", "/a/b", "", "/a/b"},
             Case{"/a", "/a/b/c", "b/c", "/a"},
             Case{"/a/b/c", "/a", "../..", "/a"},
             Case{"/a/Lists", "/a/Photos", "../Photos", "/a"},
             Case{"/ab", "/a/b", "../a/b", "/"},
             Case{"/", "/x/y", "x/y", "/"},
             Case{"/home", "/", "..", "/"},
         }) {
        SCOPED_TRACE(c.from + " to " + c.to);
        EXPECT_EQ(RelativeFolder(c.from, c.to), c.relative);
        EXPECT_EQ(CommonFolder(c.from, c.to), c.common);
        EXPECT_TRUE(FolderHolds(c.common, c.from));
        EXPECT_TRUE(FolderHolds(c.common, c.to));
    }
    EXPECT_FALSE(FolderHolds("/a/b", "/a/bc"));
    EXPECT_FALSE(FolderHolds("/a/b", "/a"));
    EXPECT_EQ(LexicalPath("/a//b/./c/../d/"), "/a/b/d");
    EXPECT_EQ(LexicalPath("/.."), "/");
}

} // namespace
} // namespace sumbrook
