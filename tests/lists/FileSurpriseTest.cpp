// The runs against files that fail or change under them, run as the real program
// (sumbrook-bench under strace): a read error in the middle of a file, a file that shrinks, grows
// or is deleted while it is digested, a creation run killed half-way through its list. And names
// that are not UTF-8, written and verified byte for byte.
#include "RunFixture.h"
#include "TracedRun.h"
#include "lists/ListFormat.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::CommandResult;
using test::TempFolder;

// The entry line of the file as it is now, its digest taken by GNU md5sum.
std::string trueEntry(const std::string& path) {
    return EntryLine(test::UpperHex(test::Md5sumOf(path)), path);
}

// A list's text cut at CR LF into whole lines, and what follows the last CR LF.
struct ListText {
    std::vector<std::string> lines;
    std::string tail;
};

ListText splitList(const std::string& text) {
    ListText split;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        split.lines.push_back(text.substr(start, end - start));
    split.tail = text.substr(start);
    return split;
}

// The list holds the header the creation run writes and then exactly these entries.
void expectList(const std::string& list, const std::vector<std::string>& entries) {
    const ListText text = splitList(test::ReadFile(list));
    EXPECT_EQ(text.tail, "");
    ASSERT_EQ(text.lines.size(), 4 + entries.size());
    EXPECT_EQ(text.lines[0], HeaderLine1);
    EXPECT_EQ(text.lines[1], HeaderLine2());
    EXPECT_EQ(text.lines[2].rfind("# Generated ", 0), 0u) << text.lines[2];
    EXPECT_EQ(text.lines[3], "");
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(text.lines[4 + i], entries[i]);
}

// What GNU md5sum -c prints when every file of the list checks out.
std::string md5sumAllOk(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths)
        out += path + ": OK\n";
    return out;
}

// Three reads of the program's 1 MiB read-ahead, so a read can fail, or the file change, in the
// middle of it.
constexpr std::size_t BigSize = 3u << 20;

// Three files, the middle one big.
class FileSurprise : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(before, "read before the big one");
        test::WriteFile(big, bigBytes);
        test::WriteFile(after, "read after it");
        bigEntry = trueEntry(big);
        // The list of all three, made without surprises and judged by md5sum.
        const CommandResult made =
            test::RunCommand({SUMBROOK_BENCH, "create", full, folder.Path()});
        ASSERT_EQ(made.out, "3 Checksums Created.\n") << made.err;
        const CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", full});
        ASSERT_EQ(judged.exitCode, 0) << judged.out << judged.err;
    }

    std::vector<std::string> createList(const std::string& list) const {
        return {"create", list, folder.Path()};
    }
    // The verification's rows when all is well but for the big file, and its summary.
    std::string verifiedOutput(bool bigIsOk) const {
        return "ok\tFile OK: " + before + "\n" +
               (bigIsOk ? "ok\tFile OK: " : "error\tERROR - Unreadable File!: ") + big + "\n" +
               "ok\tFile OK: " + after + "\n" +
               (bigIsOk ? "No errors found\n" : "1 error(s) found\n");
    }

    TempFolder folder; // the files the runs digest
    TempFolder work;   // lists and traces
    const std::string before = folder.File("a-before.txt");
    const std::string big = folder.File("big.bin");
    const std::string after = folder.File("c-after.txt");
    const std::string bigBytes = test::PseudoRandomBytes(BigSize, 3);
    const std::string full = work.File("full.md5");
    std::string bigEntry;
};

TEST_F(FileSurprise, AReadErrorMakesTheFileUnreadableInBothRunsWhicheverReadFails) {
    for (const int when : {1, 2, 3}) { // the first, the middle and the last of the file's reads
        SCOPED_TRACE("read " + std::to_string(when) + " fails");
        const std::vector<std::string> failRead = {
            "-P", big,
            "-e", "trace=read,preadv2",
            "-e", "inject=read,preadv2:error=EIO:when=" + std::to_string(when)};

        // No entry for it, never the digest of the part read; the others true, as md5sum finds.
        const std::string list = work.File("list" + std::to_string(when) + ".md5");
        const CommandResult created = test::RunBenchTraced(failRead, createList(list));
        EXPECT_EQ(created.exitCode, 0) << created.err;
        EXPECT_EQ(created.out, "2 Checksums Created. 1 file(s) could not be read.\n");
        EXPECT_EQ(created.err, UnableToOpenMessage(big) + "\n");
        expectList(list, {trueEntry(before), trueEntry(after)});
        const CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", list});
        EXPECT_EQ(judged.exitCode, 0) << judged.err;
        EXPECT_EQ(judged.out, md5sumAllOk({before, after}));

        // Unreadable and counted as an error, never "File Changed!" nor OK.
        const CommandResult verified = test::RunBenchTraced(failRead, {"verify", full});
        EXPECT_EQ(verified.exitCode, 1) << verified.err;
        EXPECT_EQ(verified.out, verifiedOutput(false));
        EXPECT_EQ(verified.err, UnableToOpenMessage(big) + "\n");
    }
}

struct Change {
    const char* name;
    void (*apply)(const std::string& path);
    bool digested; // as far as its size at the open; otherwise unreadable
};

const Change Changes[] = {
    {"shrinks by 4 KiB",
     [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), BigSize - 4096), 0); },
     false},
    {"grows by 64 KiB",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         const std::string more = test::PseudoRandomBytes(64 << 10, 4);
         EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
         ::close(fd);
     },
     true},
    {"is deleted", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, true},
};

// The program is stopped at its second read of the big file, the file changed, and the program
// let go on.
TEST_F(FileSurprise, AFileChangedWhileItIsDigestedGivesItsSizeAtTheOpenOrNothing) {
    const auto runChanged = [&](const Change& change, const std::vector<std::string>& arguments) {
        test::WriteFile(big, bigBytes);
        TempFolder traceFolder;
        test::TracedRun run(traceFolder.Path(), test::StopAtRead(big, 2), arguments);
        const pid_t program = run.WaitForStop();
        // Truly in the middle of the file: open, and neither at its start nor at its end.
        const long long position = test::OpenPositionOf(program, big);
        EXPECT_GT(position, 0);
        EXPECT_LT(position, static_cast<long long>(BigSize));
        change.apply(big);
        run.Continue();
        return run.Finish();
    };
    for (const Change& change : Changes) {
        SCOPED_TRACE(std::string("the big file ") + change.name);
        const std::string message = change.digested ? "" : UnableToOpenMessage(big) + "\n";

        const std::string list = work.File("changed.md5");
        const CommandResult created = runChanged(change, createList(list));
        EXPECT_EQ(created.exitCode, 0) << created.err;
        EXPECT_EQ(created.err, message);
        if (change.digested) {
            EXPECT_EQ(created.out, "3 Checksums Created.\n");
            expectList(list, {trueEntry(before), bigEntry, trueEntry(after)});
        } else {
            EXPECT_EQ(created.out, "2 Checksums Created. 1 file(s) could not be read.\n");
            expectList(list, {trueEntry(before), trueEntry(after)});
        }

        const CommandResult verified = runChanged(change, {"verify", full});
        EXPECT_EQ(verified.exitCode, change.digested ? 0 : 1) << verified.err;
        EXPECT_EQ(verified.out, verifiedOutput(change.digested));
        EXPECT_EQ(verified.err, message);
    }
}

// Killed at every one of its writes to its list in turn, the creation run leaves the old list
// byte for byte and at most the hidden file it was writing, which holds whole lines only.
TEST(KilledCreationRun, LeavesTheOldListWholeAtEveryWrite) {
    TempFolder folder, work, lists;
    // Long paths and enough of them that the list is handed over in several writes.
    const std::vector<std::string> paths = test::MakeLongNamedFiles(folder, 1000);
    const std::string list = lists.File("list.md5");
    const std::vector<std::string> create = {"create", list, folder.Path()};

    // A clean run shows the writes to its hidden file; they come first. Every run makes at
    // least the first few of them, however its lines were gathered.
    const std::string trace = work.File("trace");
    const CommandResult clean = test::RunBenchTraced({"-y", "-e", "trace=write"}, create, trace);
    ASSERT_EQ(clean.out, "1000 Checksums Created.\n") << clean.err;
    const std::string whole = test::ReadFile(list);
    std::vector<int> listWrites = test::WritesTo(trace, "/.list.md5.");
    const std::size_t fewest = test::FewestListWrites(whole);
    ASSERT_GE(fewest, 3u);
    ASSERT_GE(listWrites.size(), fewest);
    listWrites.resize(fewest);

    // An older list in its place, which must stay whole.
    std::string stale = whole;
    for (const std::string& path : paths)
        stale += EntryLine(std::string(32, '0'), path) + "\r\n";

    for (const int n : listWrites) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        test::WriteFile(list, stale);
        const CommandResult killed = test::RunBenchTraced(
            {"-e", "trace=write", "-e", "inject=write:signal=SIGKILL:when=" + std::to_string(n)},
            create);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.out << killed.err;
        EXPECT_EQ(test::ReadFile(list), stale);
        for (const std::string& name : test::NamesIn(lists.Path()))
            if (name.starts_with(".list.md5."))
                test::ExpectWholeLinesOf(test::ReadFile(lists.File(name)), whole);
        // Beside the list, at most the hidden file it was writing; cleared for the next kill.
        const CommandResult hidden = test::RunCommand(
            {"sh", "-c", "cd \"$1\" && ls -A | grep -c '^\\.list\\.md5\\.' ; rm -f .list.md5.*",
             "sh", lists.Path()});
        EXPECT_LE(std::stoi(hidden.out), 1) << hidden.out;
    }
    // The same run to its end replaces the list with one md5sum accepts.
    EXPECT_EQ(test::RunCommand({SUMBROOK_BENCH, "create", list, folder.Path()}).exitCode, 0);
    EXPECT_EQ(test::RunCommand({"md5sum", "-c", "--strict", list}).out, md5sumAllOk(paths));
}

using NamesNotUtf8 = test::RunTest;

TEST_F(NamesNotUtf8, AreWrittenAndVerifiedByteForByte) {
    const std::vector<std::string> names = {
        "caf\xE9.jpg",  // a Latin-1 byte
        "cut\xC3",      // a sequence cut short
        "\x80lone",     // a lone continuation byte
        "\xC0\xAF",     // an overlong "/"
        "\xED\xA0\x80", // a surrogate
        "\xFF\xFE",     // bytes UTF-8 never holds
    };
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        files.emplace_back(name, "the file " + name);
        paths.push_back(folder.File(name));
    }
    MakeFiles(files);
    ASSERT_EQ(page.items, names);
    SelectAll();

    // The list names each file by its own bytes: md5sum finds every one and agrees.
    TempFolder out;
    const std::string list = out.File("list.md5");
    ASSERT_TRUE(Create(list));
    std::vector<std::string> entries;
    for (const std::string& path : paths)
        entries.push_back(trueEntry(path));
    expectList(list, entries);
    EXPECT_EQ(page.listing, entries);
    const CommandResult judged = test::RunCommand({"md5sum", "-c", "--strict", list});
    EXPECT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_EQ(judged.out, md5sumAllOk(paths));

    std::vector<std::string> ok;
    for (const std::string& path : paths)
        ok.push_back(std::string(StatusOk) + ": " + path);
    ASSERT_TRUE(Verify(list));
    EXPECT_EQ(page.results.rows, ok);
    EXPECT_EQ(page.ErrorCount, 0);

    // And the list md5sum writes of the same names, relative to the folder, reads the same.
    std::vector<std::string> command = {
        "sh", "-c", "cd \"$1\" && shift && md5sum -- \"$@\" > sums.md5", "sh", folder.Path()};
    command.insert(command.end(), names.begin(), names.end());
    const CommandResult made = test::RunCommand(command);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_TRUE(Verify(folder.File("sums.md5")));
    ok.clear();
    for (const std::string& name : names)
        ok.push_back(std::string(StatusOk) + ": " + name);
    EXPECT_EQ(page.results.rows, ok);
    EXPECT_EQ(page.ErrorCount, 0);
}

} // namespace
} // namespace sumbrook
