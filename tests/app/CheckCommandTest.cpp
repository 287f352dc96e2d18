// The command line for scripts, run as a script runs it: the real program, with no display, its
// rows and exit statuses judged against GNU md5sum -c on the same lists.
#include "support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::CommandResult;
using test::TempFolder;
using test::WriteFile;

// The program with nothing of a display in its environment.
CommandResult sumbrook(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> argv = {
        "env", "-u",   "DISPLAY",       "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
        "-C",  folder, SUMBROOK_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunCommand(argv);
}

CommandResult md5sum(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> argv = {"env", "-C", folder, "md5sum"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunCommand(argv);
}

class CheckCommandTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"same", "changes", "goes", "with space", "caf\xc3\xa9"})
            WriteFile(folder.File(name), name);
        ASSERT_EQ(::mkdir(folder.File("folder").c_str(), 0700), 0);
        const CommandResult listed =
            md5sum({"same", "changes", "goes", "with space", "caf\xc3\xa9"}, folder.Path());
        ASSERT_EQ(listed.exitCode, 0);
        const std::vector<std::string> lines = test::OutputLines(listed.out);
        WriteFile(folder.File("good.md5"), lines[0] + "\n" + lines[3] + "\n" + lines[4] + "\n");
        WriteFile(folder.File("bad.md5"),
                  lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + std::string(32, 'f') +
                      "  folder\n" + std::string(32, 'e') + "  " + folder.File("same") + "\n");
        WriteFile(folder.File("comments.md5"), "# nothing but a comment\n\n");
        WriteFile(folder.File("odd.md5"), lines[0] + "\nnot a checksum line\n");
        WriteFile(folder.File("picture.md5"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        WriteFile(folder.File("changes"), "changed");
        ASSERT_EQ(::unlink(folder.File("goes").c_str()), 0);
    }

    TempFolder folder;
};

// Every row md5sum -c prints, ours prints alike, and both end alike; a line md5sum can only
// warn about is a failure of ours, as md5sum --strict has it, with a row of its own.
TEST_F(CheckCommandTest, RowsAndExitStatusesAreMd5sums) {
    struct Case {
        std::vector<std::string> lists;
        int status;
        std::vector<std::string> ourRows; // beside md5sum's rows, after them
    };
    const std::string odd = "odd.md5: FAILED unrecognised line 2: not a checksum line";
    const Case cases[] = {
        {{"good.md5"}, 0, {}},
        {{"bad.md5"}, 1, {}},
        {{"odd.md5"}, 1, {odd}},
        {{"comments.md5"}, 1, {}},
        {{"good.md5", "bad.md5"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lists));
        std::vector<std::string> arguments = {"--check"};
        arguments.insert(arguments.end(), c.lists.begin(), c.lists.end());
        const CommandResult ours = sumbrook(arguments, folder.Path());
        arguments.insert(arguments.begin() + 1, "--strict");
        const CommandResult theirs = md5sum(arguments, folder.Path());
        EXPECT_EQ(ours.exitCode, c.status) << ours.err;
        EXPECT_EQ(theirs.exitCode, c.status) << theirs.err;
        std::vector<std::string> expected = test::OutputLines(theirs.out);
        if (!c.ourRows.empty())
            expected.insert(expected.begin() + 1, c.ourRows.begin(), c.ourRows.end());
        EXPECT_EQ(test::OutputLines(ours.out), expected) << ours.err;
    }
    // A row per entry of the lists md5sum -c fully reads, in list order, its own words.
    EXPECT_EQ(test::OutputLines(sumbrook({"--check", "bad.md5"}, folder.Path()).out),
              (std::vector<std::string>{"same: OK", "changes: FAILED", "goes: FAILED open or read",
                                        "folder: FAILED open or read",
                                        folder.File("same") + ": FAILED"}));
}

// --jobs changes how many threads digest, and nothing a script sees.
TEST_F(CheckCommandTest, JobsChangeNothingButTheThreads) {
    const CommandResult plain = sumbrook({"--check", "bad.md5", "good.md5"}, folder.Path());
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const CommandResult given =
            sumbrook({"--check", "--jobs", jobs, "bad.md5", "good.md5"}, folder.Path());
        EXPECT_EQ(given.exitCode, plain.exitCode);
        EXPECT_EQ(given.out, plain.out);
        EXPECT_EQ(given.err, plain.err);
        const CommandResult made =
            sumbrook({"--create", "-j", jobs, "made.md5", "same", "with space"}, folder.Path());
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.out, "2 Checksums Created.\n");
        EXPECT_EQ(md5sum({"-c", "made.md5"}, folder.Path()).exitCode, 0);
    }
    EXPECT_EQ(sumbrook({"--check", "--jobs", "0", "good.md5"}, folder.Path()).exitCode, 2);
}

// A list that cannot be read at all ends with 2, where md5sum says 1 for it as for a failed row.
TEST_F(CheckCommandTest, AListThatCannotBeReadEndsWith2) {
    for (const char* list : {"missing.md5", "folder"}) {
        SCOPED_TRACE(list);
        const CommandResult ours = sumbrook({"--check", list, "good.md5"}, folder.Path());
        EXPECT_EQ(ours.exitCode, 2);
        EXPECT_EQ(md5sum({"-c", list, "good.md5"}, folder.Path()).exitCode, 1);
        EXPECT_EQ(test::OutputLines(ours.out).size(), 3u); // the good list is checked all the same
        EXPECT_TRUE(ours.err.starts_with(std::string("sumbrook: ") + list + ": ")) << ours.err;
    }
    const CommandResult picture = sumbrook({"--check", "picture.md5"}, folder.Path());
    EXPECT_EQ(picture.exitCode, 1);
    EXPECT_EQ(picture.out, "picture.md5: FAILED not a checksum list\n");
}

TEST_F(CheckCommandTest, QuietPrintsOnlyFailuresAndStatusNothing) {
    for (const char* list : {"good.md5", "bad.md5"}) {
        SCOPED_TRACE(list);
        const CommandResult quiet = sumbrook({"--check", "--quiet", list}, folder.Path());
        const CommandResult theirs = md5sum({"-c", "--quiet", list}, folder.Path());
        EXPECT_EQ(quiet.exitCode, theirs.exitCode);
        EXPECT_EQ(quiet.out, theirs.out);
        // The summary goes with failures only.
        EXPECT_EQ(quiet.err.empty(), theirs.exitCode == 0) << quiet.err;

        const CommandResult silent = sumbrook({"--check", "--status", list}, folder.Path());
        EXPECT_EQ(silent.exitCode, md5sum({"-c", "--status", list}, folder.Path()).exitCode);
        EXPECT_EQ(silent.out, "");
        EXPECT_EQ(silent.err, "");
    }
    const CommandResult unreadable =
        sumbrook({"--check", "--status", "missing.md5"}, folder.Path());
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_EQ(unreadable.out + unreadable.err, "");
}

TEST_F(CheckCommandTest, TheSummaryOfEachListGoesToStandardError) {
    const CommandResult both = sumbrook({"--check", "good.md5", "bad.md5"}, folder.Path());
    EXPECT_EQ(test::OutputLines(both.err),
              (std::vector<std::string>{"sumbrook: good.md5: No errors found",
                                        "sumbrook: bad.md5: 4 error(s) found: 2 changed, 2 could "
                                        "not be read"}));
}

// --create writes the window's list, which md5sum -c and --check both accept.
TEST_F(CheckCommandTest, CreateWritesAListOfFilesOrOfAFolderAndSaysSo) {
    const CommandResult files =
        sumbrook({"--create", "new.md5", "same", "with space"}, folder.Path());
    EXPECT_EQ(files.exitCode, 0) << files.err;
    EXPECT_EQ(files.out, "2 Checksums Created.\n");
    const std::vector<std::string> lines =
        test::OutputLines(test::ReadFile(folder.File("new.md5")));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "# MD5 checksum created by Quillet\r");
    EXPECT_EQ(lines[4].substr(32), " *" + folder.File("same") + "\r");
    EXPECT_EQ(md5sum({"-c", "new.md5"}, folder.Path()).exitCode, 0);
    EXPECT_EQ(sumbrook({"--check", "new.md5"}, folder.Path()).exitCode, 0);

    TempFolder elsewhere;
    const CommandResult all =
        sumbrook({"--create", elsewhere.File("all.md5"), folder.Path()}, elsewhere.Path());
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, "10 Checksums Created.\n"); // every file there, new.md5 too
    EXPECT_EQ(md5sum({"-c", "--quiet", elsewhere.File("all.md5")}, "/").exitCode, 0);

    // Nothing that cannot be listed is listed: the list is not written.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"x.md5", "gone"}, "sumbrook: " + folder.File("gone") + " does not exist.\n"},
        {{"x.md5", "same", "folder"},
         "sumbrook: Give one folder, or files of one folder: " + folder.File("folder") +
             " is a folder.\n"},
        {{"x.md5", "folder"}, "sumbrook: " + folder.File("folder") + " holds no file to list.\n"},
    };
    for (const auto& [arguments, message] : refused) {
        std::vector<std::string> command = {"--create"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const CommandResult result = sumbrook(command, folder.Path());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(::access(folder.File("x.md5").c_str(), F_OK), -1);
    }
    const CommandResult unwritable = sumbrook({"--create", "/proc/x.md5", "same"}, folder.Path());
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_TRUE(unwritable.err.starts_with("sumbrook: ")) << unwritable.err;
}

// The program with its standard output on /dev/full, whose every write fails with ENOSPC.
CommandResult sumbrookToFull(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> argv = {
        "env", "-u",   "DISPLAY", "-u", "WAYLAND_DISPLAY",        "-u", "QT_QPA_PLATFORM",
        "-C",  folder, "sh",      "-c", "exec \"$@\" >/dev/full", "sh", SUMBROOK_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunCommand(argv);
}

// Files an output may land on: a list, photos (NUL bytes early on), notes (lines of no list
// form), a list of nothing but a remark, a list with a NUL in its start, an empty file, and a
// link to a photo.
void writeFilesToReplace(const TempFolder& folder) {
    WriteFile(folder.File("same"), "same");
    WriteFile(folder.File("changes"), "changes");
    const CommandResult listed = md5sum({"same", "changes"}, folder.Path());
    ASSERT_EQ(listed.exitCode, 0);
    WriteFile(folder.File("good.md5"), listed.out);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteFile(folder.File(name), std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + name);
    WriteFile(folder.File("notes.txt"), "buy milk\n\n  ring Anna\n");
    WriteFile(folder.File("remarks.md5"), "# to be filled\n");
    WriteFile(folder.File("nul.md5"), listed.out + std::string("\0\n", 2));
    WriteFile(folder.File("empty.md5"), "");
    ASSERT_EQ(::symlink("a.jpg", folder.File("alias.md5").c_str()), 0);
}

// `sumbrook --create *.jpg` would take the first photo for the list; an output that is one of
// the files to list, or an existing file that is no checksum list, is refused before anything
// is written, and only --force replaces the latter.
TEST(CreateCommand, AnOutputThatIsAnInputOrNoListIsRefused) {
    const std::string notAList = " is not a checksum list: give --force to replace it.\n";
    const std::string anInput = " is one of the files to list: the list cannot replace it.\n";
    struct Case {
        std::vector<std::string> arguments; // after --create
        std::string out;                    // the output's name
        std::string refusal;                // empty: the list is written
    };
    const Case cases[] = {
        {{"a.jpg", "b.jpg", "c.jpg"}, "a.jpg", notAList},
        {{"notes.txt", "same"}, "notes.txt", notAList},
        {{"nul.md5", "same"}, "nul.md5", notAList},
        {{"same", "./same", "changes"}, "same", anInput},
        {{"./changes", "same", "changes"}, "changes", anInput},
        {{"good.md5", "same", "good.md5"}, "good.md5", anInput},
        {{"alias.md5", "b.jpg", "a.jpg"}, "alias.md5", anInput},
        {{"--force", "a.jpg", "b.jpg", "a.jpg"}, "a.jpg", anInput},
        // A folder's run passes over the list in it, but not another name of one of its files.
        {{"alias.md5", "."}, "alias.md5", anInput},
        {{"notes.txt", "."}, "notes.txt", notAList},
        // Lists, an empty file and a new name are written over as before; so is anything
        // with --force.
        {{"good.md5", "same"}, "good.md5", ""},
        {{"remarks.md5", "same"}, "remarks.md5", ""},
        {{"empty.md5", "same"}, "empty.md5", ""},
        {{"new.md5", "same"}, "new.md5", ""},
        {{"good.md5", "."}, "good.md5", ""},
        {{"--force", "notes.txt", "same"}, "notes.txt", ""},
        {{"a.jpg", "--force", "b.jpg", "c.jpg"}, "a.jpg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        TempFolder folder;
        writeFilesToReplace(folder);
        std::vector<std::string> command = {"--create"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const std::string out = folder.File(c.out);
        const std::string old = ::access(out.c_str(), F_OK) == 0 ? test::ReadFile(out) : "";
        const CommandResult result = sumbrook(command, folder.Path());
        if (!c.refusal.empty()) {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "sumbrook: " + out + c.refusal);
            EXPECT_EQ(test::ReadFile(out), old);
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(test::ReadFile(out).rfind("# MD5 checksum created by Quillet\r\n", 0), 0u);
            EXPECT_EQ(md5sum({"-c", "--strict", out}, folder.Path()).exitCode, 0);
        }
        for (const std::string& name : test::NamesIn(folder.Path()))
            EXPECT_NE(name.front(), '.') << name;
    }
}

// Standard output that cannot be written ends the run with 2 and says why, as md5sum says
// "write error"; a run that prints nothing there has nothing to fail.
TEST_F(CheckCommandTest, OutputThatCannotBeWrittenEndsWith2) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"--check", "good.md5"}, 2},
        {{"--check", "--quiet", "bad.md5"}, 2},
        {{"--create", "new.md5", "same"}, 2},
        {{"--help"}, 2},
        {{"--version"}, 2},
        {{"--check", "--status", "good.md5"}, 0},
        {{"--check", "--quiet", "good.md5"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandResult result = sumbrookToFull(c.arguments, folder.Path());
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        const std::string message = "sumbrook: write error: No space left on device\n";
        if (c.status == 2) {
            ASSERT_GE(result.err.size(), message.size());
            EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message);
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
    // The list itself is written whole all the same.
    EXPECT_EQ(md5sum({"-c", "new.md5"}, folder.Path()).exitCode, 0);
}

// SIGINT or SIGTERM in the middle of --create leaves neither the hidden file the list was
// being written to nor a changed old list. A sparse file of 64 GiB keeps the run digesting
// long after the hidden file appears; the signal comes once it is there.
TEST_F(CheckCommandTest, ASignalDuringCreateLeavesNoHiddenFileAndTheOldList) {
    TempFolder lists;
    const std::string list = lists.File("list.md5");
    WriteFile(list, test::ReadFile(folder.File("good.md5")));
    const std::string old = test::ReadFile(list);
    {
        const int big = ::open(folder.File("big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(big, 0);
        ASSERT_EQ(::ftruncate(big, off_t{64} << 30), 0);
        ::close(big);
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::string program = SUMBROOK_PROGRAM, create = "--create", out = list,
                    file1 = folder.File("same"), file2 = folder.File("big");
        char* argv[] = {program.data(), create.data(), out.data(),
                        file1.data(),   file2.data(),  nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
        const auto hidden = [&] {
            std::vector<std::string> found;
            for (const std::string& name : test::NamesIn(lists.Path()))
                if (name.rfind(".list.md5.", 0) == 0)
                    found.push_back(name);
            return found;
        };
        // Only a failing test waits the whole minute.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        int status = 0;
        bool ended = false;
        while (hidden().empty() && !ended && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ended = ::waitpid(child, &status, WNOHANG) == child;
        }
        ASSERT_FALSE(ended) << "the run ended before its hidden file was seen";
        EXPECT_EQ(hidden().size(), 1u);
        ASSERT_EQ(::kill(child, signal), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(hidden(), std::vector<std::string>{});
        EXPECT_EQ(test::ReadFile(list), old);
    }
}

TEST(ProgramCommandLine, HelpAndVersionNeedNoDisplayAndUsageErrorsEndWith2) {
    const CommandResult help = sumbrook({"--help"}, "/");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: sumbrook ")) << help.out;
    const CommandResult version = sumbrook({"--version"}, "/");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "sumbrook " SUMBROOK_VERSION "\n");
    EXPECT_EQ(version.err, "");
    const CommandResult wrong = sumbrook({"--frobnicate"}, "/");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err,
              "sumbrook: Unknown option 'frobnicate'.\nTry 'sumbrook --help' for more.\n");
}

} // namespace
} // namespace sumbrook
