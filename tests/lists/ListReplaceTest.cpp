// A creation run over an old list, run as the real program (sumbrook-bench, under strace where a
// failure is injected or the run is stopped): the new list is written to a hidden file beside
// the old one and takes its place only when whole. A write, sync or rename that fails leaves the
// old list byte for byte and no hidden file; a kill in the middle leaves the old list whole and
// at most the hidden file; a run to the end leaves one list, which GNU md5sum accepts.
#include "RunFixture.h"
#include "TracedRun.h"
#include "lists/ListFormat.h"

#include <csignal>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::CommandResult;
using test::TempFolder;

// The hidden files in folder: the ones a creation run writes its lists to.
std::vector<std::string> hiddenFilesIn(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : test::NamesIn(folder))
        if (name.front() == '.')
            hidden.push_back(folder + "/" + name);
    return hidden;
}

// What GNU md5sum -c prints when every file of the list checks out.
std::string md5sumAllOk(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths)
        out += path + ": OK\n";
    return out;
}

// Three files, and beside them in a folder of its own the list a run made of the first two:
// the old list every run here replaces, or must leave as it is.
class ListReplace : public testing::Test {
protected:
    void SetUp() override {
        test::MakeLongNamedFiles(many, 1000);
        for (std::size_t i = 0; i < paths.size(); ++i)
            test::WriteFile(paths[i], test::PseudoRandomBytes(1000 * (i + 1), 10 + i));
        const CommandResult made = test::RunCommand(
            {SUMBROOK_BENCH, "create", list, folder.Path(), "a-first.txt", "b-second.txt"});
        ASSERT_EQ(made.out, "2 Checksums Created.\n") << made.err;
        old = test::ReadFile(list);
        const CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", list});
        ASSERT_EQ(judged.out, md5sumAllOk({paths[0], paths[1]})) << judged.err;
    }

    // The run over the old list that fails or is killed on the way: over many files with long
    // names, so that it hands its list over in several writes.
    std::vector<std::string> createList() const { return {"create", list, many.Path()}; }

    TempFolder folder; // the files the runs digest
    TempFolder many;   // the files of the runs that fail or are killed
    TempFolder lists;  // the list, alone in its folder
    TempFolder work;   // traces
    const std::vector<std::string> paths = {folder.File("a-first.txt"), folder.File("b-second.txt"),
                                            folder.File("c-third.txt")};
    const std::string list = lists.File("list.md5");
    std::string old;
};

struct Injection {
    const char* name;
    std::string syscalls;
    int when; // the first write's number, and on from there; 0 for the last of the writes
};

TEST_F(ListReplace, AFailureOnTheWayLeavesTheOldListByteForByteAndNoHiddenFile) {
    // A clean run to another list shows the writes to it a run makes; every run makes at least
    // the first few of them, however its lines were gathered.
    const std::string trace = work.File("trace");
    const CommandResult clean = test::RunBenchTraced(
        {"-y", "-e", "trace=write"}, {"create", work.File("clean.md5"), many.Path()}, trace);
    ASSERT_EQ(clean.out, "1000 Checksums Created.\n") << clean.err;
    std::vector<int> listWrites = test::WritesTo(trace, "/.clean.md5.");
    const std::size_t fewest = test::FewestListWrites(test::ReadFile(work.File("clean.md5")));
    ASSERT_GE(fewest, 3u);
    ASSERT_GE(listWrites.size(), fewest);
    listWrites.resize(fewest);

    const Injection injections[] = {
        {"the first write", "write", listWrites.front()},
        {"a write in the middle", "write", listWrites[listWrites.size() / 2]},
        {"the last write every run makes", "write", listWrites.back()},
        {"the sync", "fsync", 1},
        {"the rename", "rename,renameat,renameat2", 1},
    };
    for (const Injection& injection : injections) {
        SCOPED_TRACE(std::string(injection.name) + ", " + injection.syscalls + " " +
                     std::to_string(injection.when));
        const CommandResult failed =
            test::RunBenchTraced({"-e", "inject=" + injection.syscalls +
                                            ":error=EIO:when=" + std::to_string(injection.when)},
                                 createList());
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.out, "");
        // strace numbers the calls of each thread apart: the list is written on the run's
        // worker, and the report is the first write of the main thread, which an injection at
        // the first write hits as well.
        if (injection.syscalls != "write" || injection.when > 1) {
            EXPECT_EQ(failed.err, "I/O error 5.\n" + list + "\n");
        }
        EXPECT_EQ(test::ReadFile(list), old);
        EXPECT_EQ(test::NamesIn(lists.Path()), std::set<std::string>{"list.md5"});
    }
}

// Stopped before its third write to the hidden file, the run has written the start of its list
// there, in whole lines; killed there, it leaves the old list whole, and a later run replaces it
// all the same.
TEST_F(ListReplace, AKillInTheMiddleLeavesTheOldListWholeAndAtMostTheHiddenFile) {
    // The list the run would write to its end, and the writes every such run makes.
    const std::string whole = work.File("whole.md5");
    ASSERT_EQ(test::RunCommand({SUMBROOK_BENCH, "create", whole, many.Path()}).exitCode, 0);
    ASSERT_GE(test::FewestListWrites(test::ReadFile(whole)), 3u);
    EXPECT_EQ(test::RunCommand({"md5sum", "-c", "--strict", "--quiet", whole}).exitCode, 0);
    {
        // The list is written on the run's worker, whose writes strace numbers apart: each
        // hands over the whole lines gathered since the one before.
        test::TracedRun run(work.Path(),
                            {"-e", "trace=write", "-e", "inject=write:signal=SIGSTOP:when=3"},
                            createList());
        const pid_t program = run.WaitForStop();
        const std::vector<std::string> writing = hiddenFilesIn(lists.Path());
        ASSERT_EQ(writing.size(), 1u);
        EXPECT_EQ(writing[0].rfind(lists.File(".list.md5."), 0), 0u) << writing[0];
        const std::vector<std::string> lines = test::LinesOf(test::ReadFile(writing[0]));
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[0], HeaderLine1);
        test::ExpectWholeLinesOf(test::ReadFile(writing[0]), test::ReadFile(whole));
        EXPECT_EQ(test::ReadFile(list), old);

        ASSERT_EQ(::kill(program, SIGKILL), 0);
        EXPECT_EQ(run.Finish().exitCode, 128 + SIGKILL);
    }
    EXPECT_EQ(test::ReadFile(list), old);
    const std::vector<std::string> left = hiddenFilesIn(lists.Path());
    EXPECT_LE(left.size(), 1u);
    EXPECT_EQ(test::NamesIn(lists.Path()).size(), 1 + left.size());
    const CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(judged.out, md5sumAllOk({paths[0], paths[1]})) << judged.err;

    const CommandResult again = test::RunCommand({SUMBROOK_BENCH, "create", list, folder.Path()});
    EXPECT_EQ(again.out, "3 Checksums Created.\n") << again.err;
    const CommandResult rejudged = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(rejudged.out, md5sumAllOk(paths)) << rejudged.err;
    EXPECT_EQ(hiddenFilesIn(lists.Path()), left);
}

// Written straight at the list's path or through a symbolic link to it, the new list takes the
// old one's place, and the link stays a link.
TEST_F(ListReplace, ARunToTheEndReplacesTheListWithOneMd5sumAccepts) {
    const std::string link = work.File("link.md5");
    ASSERT_EQ(::symlink(list.c_str(), link.c_str()), 0);
    for (const std::string& path : {list, link}) {
        SCOPED_TRACE(path);
        test::WriteFile(list, old);
        const CommandResult made =
            test::RunCommand({SUMBROOK_BENCH, "create", path, folder.Path()});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.out, "3 Checksums Created.\n");
        const CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", path});
        EXPECT_EQ(judged.exitCode, 0) << judged.err;
        EXPECT_EQ(judged.out, md5sumAllOk(paths));
        EXPECT_EQ(test::NamesIn(lists.Path()), std::set<std::string>{"list.md5"});
        struct stat status {};
        ASSERT_EQ(::lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
}

} // namespace
} // namespace sumbrook
