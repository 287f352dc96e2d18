// The creation run on the headless page: the list it writes, judged by GNU md5sum, its bars and
// messages, and the files it leaves out.
#include "lists/CreationRun.h"

#include "RunFixture.h"
#include "TracedRun.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/ListFormat.h"

#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RunTest;

using CreationRun = RunTest;

TEST_F(CreationRun, WritesAListThatMd5sumAccepts) {
    MakeFiles({{"plain.txt", "one"},
               {"with space.jpg", "two"},
               {"comma,name", "three"},
               {"#hash first", "four"},
               {"Ünïcödé ñame", test::PseudoRandomBytes(9000)}});
    SelectAll();
    test::TempFolder out;
    const std::string list = out.File("list.md5");
    ASSERT_TRUE(Create(list));

    const std::vector<std::string> lines = test::LinesOf(test::ReadFile(list));
    ASSERT_EQ(lines.size(), 4u + 5u);
    EXPECT_EQ(lines[0], "# MD5 checksum created by Quillet");
    EXPECT_EQ(lines[1], "# www.quillet.example");
    EXPECT_EQ(lines[2].rfind("# Generated ", 0), 0u);
    EXPECT_LT(lines[2].size(), 35u);
    EXPECT_EQ(lines[3], "");
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string path = folder.File(page.items[i]);
        EXPECT_EQ(lines[4 + i], EntryLine(test::UpperHex(test::Md5sumOf(path)), path));
        EXPECT_EQ(page.listing[i], lines[4 + i]);
    }
    EXPECT_EQ(test::ReadFile(list).substr(test::ReadFile(list).size() - 2), "\r\n");
    EXPECT_EQ(page.saveLabel, list);
    EXPECT_EQ(page.prompts.messages, std::vector<std::string>{"5 Checksums Created."});
    EXPECT_EQ(page.busyDepth, 0);

    const test::CommandResult check = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(CreationRun, CountsTheSelectedFilesAndTheirBytesAsItGoes) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 10; ++i)
        files.emplace_back("f" + std::to_string(i), std::to_string(i));
    MakeFiles(files);
    Select({"f2", "f5", "f7"});
    test::TempFolder out;
    ASSERT_TRUE(Create(out.File("three.md5")));
    const TProgressSnapshot progress = page.Progress.Snapshot();
    EXPECT_EQ(progress.filesDone, 3u);
    EXPECT_EQ(progress.filesTotal, 3u);
    EXPECT_EQ(progress.runBytesDone, 3u);
    EXPECT_EQ(progress.runBytesTotal, 3u);
    EXPECT_EQ(progress.fileBytesDone, 0u);
    EXPECT_EQ(page.prompts.messages, std::vector<std::string>{"3 Checksums Created."});
}

// Through the engine the digests of small files are at hand before the run waits for them, so it
// never waits long enough to ask their sizes on the way: a run that ends knows its size all the
// same, and the line under the bars shows it.
TEST_F(CreationRun, ARunThatEndsKnowsItsSizeHoweverSoonItsDigestsCame) {
    std::vector<std::pair<std::string, std::string>> files;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 400; ++i) {
        files.emplace_back("f" + std::to_string(1000 + i), std::string(1 + i % 7, 'x'));
        bytes += 1 + i % 7;
    }
    MakeFiles(files);
    SelectAll();
    test::TempFolder out;
    ASSERT_TRUE(Create(out.File("all.md5")));
    const TProgressSnapshot progress = page.Progress.Snapshot();
    EXPECT_EQ(progress.filesDone, 400u);
    EXPECT_EQ(progress.runBytesDone, bytes);
    EXPECT_EQ(progress.runBytesTotal, bytes);
    const std::string text = ProgressText(progress);
    EXPECT_TRUE(text.starts_with("File 400 of 400 \u00B7 1.6 of 1.6 KB")) << text;
}

// The run's size comes from the sizes the digests' opens saw: a run whose files are all given to
// the engine at once asks none of them for its status (the real program, traced), and still
// knows its size at the end.
TEST(CreationRunSize, ComesFromTheOpensWithNoStatusCallPerFile) {
    test::TempFolder folder, work;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string contents(static_cast<std::size_t>(1 + i * 37), 'x');
        test::WriteFile(folder.File("small-" + std::to_string(100 + i)), contents);
        bytes += contents.size();
    }
    const std::string trace = work.File("trace");
    const test::CommandResult made =
        test::RunBenchTraced({"-e", "trace=newfstatat,statx,stat,lstat,openat"},
                             {"create", work.File("all.md5"), folder.Path()}, trace);
    ASSERT_EQ(made.out, "40 Checksums Created.\n") << made.err;
    // From the moment the run makes its list on: the status calls that name a file.
    const std::string text = test::ReadFile(trace);
    const std::size_t runStart = text.find("/.all.md5.");
    ASSERT_NE(runStart, std::string::npos);
    std::vector<std::string> asked;
    std::istringstream lines(text.substr(runStart));
    for (std::string line; std::getline(lines, line);)
        if (line.find("stat") != std::string::npos && line.find("\"small-") != std::string::npos)
            asked.push_back(line);
    EXPECT_EQ(asked, std::vector<std::string>{});

    // The same run on the headless page, with its progress.
    THeadlessPage page;
    page.ListFolder(folder.Path());
    page.selected.assign(page.items.size(), true);
    page.prompts.fileNames.push_back(work.File("again.md5"));
    ASSERT_TRUE(page.Run(CreateBtnClick));
    const TProgressSnapshot progress = page.Progress.Snapshot();
    EXPECT_EQ(progress.runBytesDone, bytes);
    EXPECT_EQ(progress.runBytesTotal, bytes);
}

// The user stops the run when the fourth file cannot be opened (its message is the moment): the
// list keeps the three entries written whole, and md5sum accepts every line of it.
TEST_F(CreationRun, StoppedAfterThreeFilesLeavesThoseThreeWholeLines) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 10; ++i)
        files.emplace_back("f" + std::to_string(i), test::PseudoRandomBytes(50000, i));
    MakeFiles(files);
    SelectAll();
    ASSERT_EQ(::unlink(folder.File("f3").c_str()), 0); // gone after it was listed
    page.prompts.onError = [this](const std::string&) { page.StopRun(); };
    test::TempFolder out;
    const std::string list = out.File("stopped.md5");
    ASSERT_TRUE(Create(list));

    const std::string text = test::ReadFile(list);
    const std::vector<std::string> lines = test::LinesOf(text);
    ASSERT_EQ(lines.size(), 4u + 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(test::NameIn(lines[4 + static_cast<std::size_t>(i)]),
                  folder.File("f" + std::to_string(i)));
    EXPECT_EQ(page.listing.size(), 3u);
    EXPECT_EQ(page.saveLabel, list);
    EXPECT_EQ(page.prompts.messages,
              std::vector<std::string>{"3 Checksums Created. Stopped by the user."});
    EXPECT_EQ(page.busyDepth, 0);
    EXPECT_FALSE(page.RunGoing());
    const test::CommandResult check = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(CreationRun, AsksForSelectedFilesFirst) {
    MakeFiles({{"a", "a"}});
    page.listing = {"earlier"};
    ASSERT_TRUE(page.Run(CreateBtnClick));
    EXPECT_EQ(page.prompts.messages, std::vector<std::string>{"Please select some files first."});
    EXPECT_TRUE(page.prompts.dialogsShown.empty());
    EXPECT_EQ(page.listing, std::vector<std::string>{"earlier"});
}

TEST_F(CreationRun, ACancelledDialogWritesNothing) {
    MakeFiles({{"a", "a"}});
    SelectAll();
    page.listing = {"earlier"};
    ASSERT_TRUE(page.Run(CreateBtnClick)); // no file name scripted: the dialog is cancelled
    ASSERT_EQ(page.prompts.dialogsShown.size(), 1u);
    const TFileDialog& shown = page.prompts.dialogsShown[0];
    EXPECT_EQ(shown.Filter, "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*");
    EXPECT_EQ(shown.Title, "Save Checksums to File");
    EXPECT_TRUE(page.listing.empty());
    EXPECT_TRUE(page.prompts.messages.empty());
    EXPECT_EQ(page.busyDepth, 0);
}

TEST_F(CreationRun, LeavesOutTheListBeingWrittenWithoutAWord) {
    MakeFiles({{"a", "a"}, {"list.md5", "old contents"}});
    SelectAll();
    ASSERT_TRUE(Create(folder.File("list.md5")));
    EXPECT_TRUE(page.prompts.errors.empty());
    ASSERT_EQ(page.listing.size(), 1u);
    EXPECT_EQ(test::NameIn(page.listing[0]), folder.File("a"));
    EXPECT_EQ(test::LinesOf(test::ReadFile(folder.File("list.md5"))).size(), 5u);
    EXPECT_EQ(page.saveLabel, folder.File("list.md5"));
    EXPECT_EQ(page.prompts.messages, std::vector<std::string>{"1 Checksums Created."});
}

TEST_F(CreationRun, WritesNamesWithLineBreaksInGnusEscapedFormAndCtrlZAsItIs) {
    // The last name ends in Ctrl-Z, which must not be read back as the old end-of-file mark.
    MakeFiles({{"back\\slash", "b"},
               {"carriage\rreturn", "y"},
               {"ctrl\x1az", "z"},
               {"good", "g"},
               {"line\nbreak\\", "x"},
               {"zz\x1a", "e"}});
    SelectAll();
    test::TempFolder out;
    const std::string list = out.File("list.md5");
    ASSERT_TRUE(Create(list));
    EXPECT_TRUE(page.prompts.errors.empty());
    EXPECT_EQ(page.prompts.messages, std::vector<std::string>{"6 Checksums Created."});
    ASSERT_EQ(page.listing.size(), 6u);
    // The MD5 of "b".
    EXPECT_EQ(page.listing[0], "92EB5FFEE6AE2FEC3AD71C777531578F *" + folder.File("back\\slash"));
    EXPECT_EQ(page.listing[1].substr(0, 1), "\\");
    EXPECT_EQ(page.listing[1].substr(33), " *" + folder.File("carriage\\rreturn"));
    EXPECT_EQ(page.listing[4].substr(33), " *" + folder.File("line\\nbreak\\\\"));
    // The list holds the lines the listing shows.
    const std::vector<std::string> lines = test::LinesOf(test::ReadFile(list));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 10), page.listing);

    // GNU md5sum reads every entry, and so do we.
    const test::CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
    page.prompts.fileNames.push_back(list);
    ASSERT_TRUE(page.Run(VerifyBtnClick));
    ASSERT_EQ(page.results.rows.size(), 6u);
    for (const std::string& row : page.results.rows)
        EXPECT_TRUE(row.starts_with(std::string(StatusOk) + ": ")) << row;
    EXPECT_EQ(page.ErrorCount, 0);
}

TEST(CreationRunPaths, WritesTheRootFoldersFilesWithADoubledSlash) {
    EXPECT_EQ(FilePathOf("/", "name"), "//name");
    EXPECT_EQ(FilePathOf("/home/user", "name"), "/home/user/name");
}

// The report names the list, and the save label no longer does: no list was saved there.
TEST_F(CreationRun, AFolderWithoutWritePermissionEndsTheRunInTheErrorReport) {
    MakeFiles({{"a", "a"}, {"b", "b"}});
    SelectAll();
    test::TempFolder out; // owned by root: the unprivileged user may not write in it
    test::OpenForReading(folder.Path());
    test::OpenForReading(out.Path());
    const std::string list = out.File("list.md5");
    const int result = test::RunUnprivileged([&] {
        page.prompts.fileNames.push_back(list);
        const bool clean = page.Run(CreateBtnClick);
        if (clean || page.errorReports != std::vector<std::string>{"File access denied.\n" + list})
            return 1;
        if (!page.saveLabel.empty())
            return 3;
        if (page.busyDepth != 0 || !page.listing.empty() || !page.prompts.messages.empty())
            return 2;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(::access(list.c_str(), F_OK), 0);
}

TEST_F(CreationRun, AFullDiskIsReportedAndNoCountShown) {
    MakeFiles({{"a", "a"}});
    SelectAll();
    page.saveLabel = "/earlier/list.md5";
    EXPECT_FALSE(Create("/dev/full"));
    EXPECT_EQ(page.errorReports, std::vector<std::string>{"Disk full.\n/dev/full"});
    EXPECT_EQ(page.saveLabel, "");
    EXPECT_TRUE(page.prompts.messages.empty());
    EXPECT_EQ(page.busyDepth, 0);
}

TEST_F(CreationRun, WritesAndListsPathsLongerThan259Characters) {
    std::string deep = folder.Path();
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(80, char('a' + i));
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    test::WriteFile(deep + "/file", "deep");
    page.ListFolder(deep);
    SelectAll();
    ASSERT_TRUE(Create(folder.File("deep.md5")));
    ASSERT_EQ(page.listing.size(), 1u);
    EXPECT_GT(test::NameIn(page.listing[0]).size(), 259u);
    const test::CommandResult check = test::RunCommand({"md5sum", "-c", folder.File("deep.md5")});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

} // namespace
} // namespace sumbrook
