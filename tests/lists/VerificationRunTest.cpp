// The verification run on the headless page: results, markers and summaries for lists we and
// GNU md5sum write, for files that changed, vanished or cannot be read, and for hostile lines.
#include "RunFixture.h"
#include "app/RunTexts.h"
#include "lists/ListFormat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RunTest;

// Adds helpers that write a list into the fixture's folder, take a file's digest in the upper-case
// hex form the lists carry, and compare the page's result rows with expected text and marker
// pairs.
class VerificationRun : public RunTest {
protected:
    // A list in our own form: the header, then one entry per path with the given digest.
    std::string WriteList(const std::vector<std::pair<std::string, std::string>>& entries,
                          const std::string& name = "list.md5") {
        // The header is three comment lines and a blank line, all ending in CRLF, the same line
        // ending the entries below use.
        std::string text = "# MD5 checksum created by Quillet\r\n# www.quillet.example\r\n"
                           "# Generated 2026-12-16 10:00:00\r\n\r\n";
        // Each pair is read digest first and path second, so callers pass {digest, path}.
        for (const auto& [digest, path] : entries)
            text += EntryLine(digest, path) + "\r\n";
        // The list goes into the fixture's folder under the given name, and its full path is
        // returned for Verify.
        const std::string path = folder.File(name);
        test::WriteFile(path, text);
        return path;
    }
    std::string DigestOf(const std::string& path) { return test::UpperHex(test::Md5sumOf(path)); }
    // Asserting the row count first stops the loop from indexing past the rows; then each row's
    // text and its marker are compared by index, and the index is added to any failure message.
    void ExpectRows(const std::vector<std::pair<std::string, int>>& rows) {
        ASSERT_EQ(page.results.rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(page.results.rows[i], rows[i].first) << "row " << i;
            EXPECT_EQ(page.MarkerOf(static_cast<int>(i)), rows[i].second) << "row " << i;
        }
    }
};

TEST_F(VerificationRun, AnUnchangedListIsAllOkWithGreenMarkersOnItsRows) {
    // Three files, one of them empty: 5 + 4 + 0 bytes give the 9 run bytes checked below, and the
    // empty file still counts as a file done.
    MakeFiles({{"a", "alpha"}, {"b", "beta"}, {"c", ""}});
    const std::string list = WriteList({{DigestOf(folder.File("a")), folder.File("a")},
                                        {DigestOf(folder.File("b")), folder.File("b")},
                                        {DigestOf(folder.File("c")), folder.File("c")}});
    // Verify is true because the list opens; a list that cannot be opened makes it false.
    ASSERT_TRUE(Verify(list));
    ExpectRows({{std::string(StatusOk) + ": " + folder.File("a"), MarkerOk},
                {std::string(StatusOk) + ": " + folder.File("b"), MarkerOk},
                {std::string(StatusOk) + ": " + folder.File("c"), MarkerOk}});
    // One marker per row, so the count equals the three rows.
    EXPECT_EQ(page.results.markers.Count(), 3u);
    EXPECT_TRUE(page.label5.visible);
    EXPECT_EQ(page.label5.text, "No errors found");
    EXPECT_EQ(page.label5.colour, DarkGreen);
    EXPECT_FALSE(page.label6.visible);
    // label4 shows the path of the list that was verified.
    EXPECT_EQ(page.label4, list);
    EXPECT_EQ(page.ErrorCount, 0);
    const TProgressSnapshot progress = page.Progress.Snapshot();
    EXPECT_EQ(progress.filesDone, 3u);
    EXPECT_EQ(progress.filesTotal, 3u);
    EXPECT_EQ(progress.runBytesDone, 9u);
    // A busyDepth of zero means every busy state entered during the run was left again.
    EXPECT_EQ(page.busyDepth, 0);
    // The one dialog shown is the one that offers .md5 lists.
    ASSERT_EQ(page.prompts.dialogsShown.size(), 1u);
    EXPECT_EQ(page.prompts.dialogsShown[0].Filter, "MD5 Files (*.md5)|*.md5");
}

TEST_F(VerificationRun, ReadsTheListsMd5sumWritesWithRelativePaths) {
    // A name with a space and one with non-ASCII letters check that each path is taken whole from
    // its line and kept byte for byte.
    MakeFiles({{"one.txt", "1"}, {"two words", "2"}, {"ünï", "3"}});
    // md5sum writes lower case, two spaces and LF; run it in the folder so paths are relative.
    const test::CommandResult made =
        test::RunCommand({"sh", "-c", "cd \"$1\" && md5sum one.txt 'two words' ünï > sums.md5",
                          "sh", folder.Path()});
    // If the cd or md5sum fails, its stderr is printed with the failure.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(::chdir("/"), 0); // the lookup must not depend on where the user browsed
    // The paths in sums.md5 are relative, and the working directory is now /, so they can only
    // resolve against the list's own folder.
    ASSERT_TRUE(Verify(folder.File("sums.md5")));
    // Without a header every result counts as its own row.
    ExpectRows({{std::string(StatusOk) + ": one.txt", MarkerOk},
                {std::string(StatusOk) + ": two words", MarkerOk},
                {std::string(StatusOk) + ": ünï", MarkerOk}});
    EXPECT_EQ(page.label5.text, "No errors found");
}

TEST_F(VerificationRun, ReportsChangedMissingFolderAndLockedFilesAsErrors) {
    MakeFiles({{"same", "same"}, {"changed", "before"}, {"held", "held"}});
    // A directory named as an entry is reported as missing, not read as a file.
    ASSERT_EQ(::mkdir(folder.File("folder").c_str(), 0755), 0);
    const std::string list = WriteList({{DigestOf(folder.File("same")), folder.File("same")},
                                        {DigestOf(folder.File("changed")), folder.File("changed")},
                                        {DigestOf(folder.File("same")), folder.File("gone")},
                                        {DigestOf(folder.File("same")), folder.File("folder")},
                                        {DigestOf(folder.File("held")), folder.File("held")}});
    // Rewritten after its digest went into the list, so changed no longer matches.
    test::WriteFile(folder.File("changed"), "after");
    // Held by a writer's open (our own, which conflicts the same as another program's).
    const int holder = ::open(folder.File("held").c_str(), O_RDONLY);
    // An exclusive flock on the descriptor, held until the run ends, so held cannot be read during
    // the run.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_TRUE(Verify(list));
    ::close(holder);

    ExpectRows({{std::string(StatusOk) + ": " + folder.File("same"), MarkerOk},
                {std::string(StatusChanged) + ": " + folder.File("changed"), MarkerError},
                {std::string(StatusMissing) + ": " + folder.File("gone"), MarkerError},
                {std::string(StatusMissing) + ": " + folder.File("folder"), MarkerError},
                {std::string(StatusUnreadable) + ": " + folder.File("held"), MarkerError}});
    // Four errors: changed, gone, folder and held; only same is OK.
    EXPECT_EQ(page.ErrorCount, 4);
    EXPECT_EQ(page.label5.text, "error(s) found");
    EXPECT_EQ(page.label5.colour, Red);
    EXPECT_TRUE(page.label6.visible);
    EXPECT_EQ(page.label6.text, "4");
    // Only the held file raises a prompt; the changed and missing entries get rows but no message.
    EXPECT_EQ(page.prompts.errors,
              std::vector<std::string>{UnableToOpenMessage(folder.File("held"))});
}

// The user stops at the second entry's message (a writer holds it): the first row stays, the
// held file gets none, and the status tells how far the run came.
TEST_F(VerificationRun, StoppedPartWayKeepsItsRowsAndSaysHowFarItCame) {
    MakeFiles({{"a", "alpha"}, {"held", "beta"}, {"c", "gamma"}, {"d", "delta"}});
    std::vector<std::pair<std::string, std::string>> entries;
    // The entries follow the order a, held, c, d, so held is the second entry processed.
    for (const char* name : {"a", "held", "c", "d"})
        entries.emplace_back(DigestOf(folder.File(name)), folder.File(name));
    entries[0].first = std::string(32, '0'); // changed, so the count of errors shows
    const std::string list = WriteList(entries);
    const int holder = ::open(folder.File("held").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The handler stops the run when the prompt for held arrives, so held, c and d get no rows.
    page.prompts.onError = [this](const std::string&) { page.StopRun(); };
    ASSERT_TRUE(Verify(list));
    ::close(holder);

    ExpectRows({{std::string(StatusChanged) + ": " + folder.File("a"), MarkerError}});
    // 1 of 4: only the entry for a was finished before the stop.
    EXPECT_EQ(page.label5.text, "Stopped after 1 of 4 entries");
    EXPECT_TRUE(page.label5.visible);
    EXPECT_EQ(page.label5.colour, Red);
    EXPECT_TRUE(page.label6.visible);
    EXPECT_EQ(page.label6.text, "1");
    EXPECT_EQ(page.ErrorCount, 1);
    EXPECT_EQ(page.busyDepth, 0);
}

TEST_F(VerificationRun, ListedDigestsMatchWithoutRegardToCase) {
    MakeFiles({{"a", "alpha"}});
    std::string lower = DigestOf(folder.File("a"));
    // Each hex digit is lower-cased; the cast to unsigned char keeps std::tolower away from
    // negative values, which it does not accept.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(Verify(WriteList({{lower, folder.File("a")}})));
    ExpectRows({{std::string(StatusOk) + ": " + folder.File("a"), MarkerOk}});
}

TEST_F(VerificationRun, NeverOpensAFifoASocketOrADevice) {
    MakeFiles({});
    // Opening a FIFO for reading waits until a writer opens it, so the run has to recognise it
    // from its type and not open it.
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0644), 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.File("socket");
    // At most sun_path size minus one bytes are copied, so the zero-filled address keeps a
    // terminating NUL.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding creates the socket file at socketPath, so the entry names an existing socket.
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The digest does not matter, because none of these entries is opened.
    const std::string digest(32, '0');
    ASSERT_TRUE(Verify(
        WriteList({{digest, folder.File("fifo")}, {digest, socketPath}, {digest, "/dev/zero"}})));
    ::close(server);
    ExpectRows({{std::string(StatusUnreadable) + ": " + folder.File("fifo"), MarkerError},
                {std::string(StatusUnreadable) + ": " + socketPath, MarkerError},
                {std::string(StatusUnreadable) + ": /dev/zero", MarkerError}});
    // Unlike the held regular file, these special files raise no prompt.
    EXPECT_TRUE(page.prompts.errors.empty());
    EXPECT_EQ(page.ErrorCount, 3);
}

TEST_F(VerificationRun, ReportsPathsThatCannotNameAFileAsMissingWithoutOpeningThem) {
    MakeFiles({{"a", "alpha"}});
    const std::string digest = DigestOf(folder.File("a"));
    // Before the NUL byte stands a file that exists: it must not be digested in its place.
    const std::string withNul = folder.File("a") + std::string(1, '\0') + "tail";
    // PathLimit + 10 characters after the slash are longer than the limit the run accepts.
    const std::string tooLong = "/" + std::string(PathLimit + 10, 'x');
    // 3 << 20 is 3,145,728 characters, a path far beyond any limit.
    const std::string huge = "/" + std::string(3 << 20, 'y');
    ASSERT_TRUE(Verify(WriteList({{digest, withNul}, {digest, tooLong}, {digest, huge}})));
    ASSERT_EQ(page.results.rows.size(), 3u);
    // The path with the NUL byte is shown in full, NUL included.
    EXPECT_EQ(page.results.rows[0], std::string(StatusMissing) + ": " + withNul);
    // DisplayPath gives the text the row shows for the too-long path.
    EXPECT_EQ(page.results.rows[1], std::string(StatusMissing) + ": " + DisplayPath(tooLong));
    EXPECT_EQ(page.results.rows[2].substr(0, 30), std::string(StatusMissing) + ": /yyyyyy");
    // The huge path is cut to less than PathLimit + 100 bytes in its row, and the row ends in the
    // three bytes checked next.
    EXPECT_LT(page.results.rows[2].size(), PathLimit + 100);
    EXPECT_EQ(page.results.rows[2].substr(page.results.rows[2].size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(page.ErrorCount, 3);
    EXPECT_TRUE(page.prompts.errors.empty());
}

TEST_F(VerificationRun, TakesHashLinesAsCommentsAndShowsWhenNothingWasChecked) {
    MakeFiles({});
    // A long header line 3 of an older list would otherwise be read as an entry.
    const std::string list = folder.File("comments.md5");
    // Lines starting with # or ;, a line of only a space and a tab, and blank lines all count as
    // comments, so the list has no entries.
    test::WriteFile(list, "# MD5 checksum created by Quillet\r\n"
                          "# Generated Wednesday, 16 December 2026 10:00:00 AM\r\n"
                          "; an SFV-style comment\r\n \t\r\n\r\n");
    ASSERT_TRUE(Verify(list));
    EXPECT_TRUE(page.results.rows.empty());
    // Finding no entries is shown in red even though nothing failed.
    EXPECT_EQ(page.label5.text, "No checksums found");
    EXPECT_EQ(page.label5.colour, Red);
    // label6 stays hidden because no error count applies.
    EXPECT_FALSE(page.label6.visible);

    // An empty file gives the same summary as one that holds only comments.
    test::WriteFile(folder.File("empty.md5"), "");
    ASSERT_TRUE(Verify(folder.File("empty.md5")));
    EXPECT_EQ(page.label5.text, "No checksums found");
}

TEST_F(VerificationRun, PutsEachMarkerOnItsOwnResultWhateverTheHeader) {
    MakeFiles({{"a", "alpha"}, {"b", "beta"}});
    const std::string list = folder.File("odd.md5");
    // No header, a stray line and blank lines between entries.
    test::WriteFile(list, EntryLine(DigestOf(folder.File("a")), folder.File("a")) +
                              "\n\n\nstray\n" + EntryLine(std::string(32, '0'), folder.File("b")) +
                              "\n");
    ASSERT_TRUE(Verify(list));
    ExpectRows({{std::string(StatusOk) + ": " + folder.File("a"), MarkerOk},
                {std::string(StatusUnrecognised) + ": line 4: stray", MarkerError},
                {std::string(StatusChanged) + ": " + folder.File("b"), MarkerError}});
    // Two errors: the line that is not recognised and b, whose listed zeros do not match its
    // digest.
    EXPECT_EQ(page.ErrorCount, 2);
}

TEST_F(VerificationRun, ACancelledDialogLeavesTheViewClearedAndShowsNothing) {
    // A result, marker, path and both labels are set up first, so the test can check that all of
    // them are cleared.
    page.results.rows = {std::string(StatusOk) + ": old"};
    page.results.markers.Set(0, MarkerOk);
    page.label4 = "old.md5";
    page.label5.visible = page.label6.visible = true;
    // The handler runs with no list chosen in the dialog; the view is cleared anyway and no
    // message is shown.
    ASSERT_TRUE(page.Run(VerifyBtnClick));
    EXPECT_TRUE(page.results.rows.empty());
    EXPECT_EQ(page.results.markers.Count(), 0u);
    EXPECT_EQ(page.label4, "");
    EXPECT_FALSE(page.label5.visible);
    EXPECT_FALSE(page.label6.visible);
    EXPECT_TRUE(page.prompts.messages.empty());
}

TEST_F(VerificationRun, AListThatCannotBeOpenedEndsInTheErrorReportWithoutASummary) {
    const std::string list = folder.File("no-such-list.md5");
    // Verify is false because the list cannot be opened; the failure goes to the error report, not
    // to a result row.
    EXPECT_FALSE(Verify(list));
    // The report text is "File not found.", a newline and the path.
    EXPECT_EQ(page.errorReports, std::vector<std::string>{"File not found.\n" + list});
    EXPECT_FALSE(page.label5.visible);
    EXPECT_EQ(page.busyDepth, 0);
}

TEST_F(VerificationRun, AnEntryNamingTheListItselfDigestsLikeAnyFile) {
    MakeFiles({});
    const std::string list = folder.File("self.md5");
    // The only entry names the list itself, with a digest of 32 'A' characters.
    test::WriteFile(list, EntryLine(std::string(32, 'A'), list) + "\r\n");
    ASSERT_TRUE(Verify(list));
    // A list cannot hold its own digest.
    ExpectRows({{std::string(StatusChanged) + ": " + list, MarkerError}});
    // No prompt: the list can still be read while it is being verified.
    EXPECT_TRUE(page.prompts.errors.empty());
}

// Two verifications of one list at once, and a reader holding a listed file under "flock -s":
// readers share, so every row is true.
TEST_F(VerificationRun, ReadersDoNotStopEachOther) {
    std::vector<std::pair<std::string, std::string>> files;
    // Sixteen files of 200000 pseudo-random bytes each, made from the loop index so each file
    // differs.
    for (int i = 0; i < 16; ++i)
        files.emplace_back("file" + std::to_string(i), test::PseudoRandomBytes(200000, i));
    MakeFiles(files);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, contents] : files)
        entries.emplace_back(DigestOf(folder.File(name)), folder.File(name));
    const std::string list = WriteList(entries);

    const std::string first = folder.File("first.out"), second = folder.File("second.out");
    // flock -s holds a shared lock on file3 while it runs the inner sh, where $1 is the bench
    // program, $2 the list, and $3 and $4 the two output files; one verify runs in the background,
    // the other in the foreground, and wait lets both finish.
    const test::CommandResult held = test::RunCommand(
        {"sh", "-c",
         "flock -s \"$1\" sh -c '\"$1\" verify \"$2\" >\"$3\" & \"$1\" verify \"$2\" >\"$4\"; "
         "wait' sh \"$2\" \"$3\" \"$4\" \"$5\"",
         "sh", folder.File("file3"), SUMBROOK_BENCH, list, first, second});
    ASSERT_EQ(held.exitCode, 0) << held.out << held.err;
    // Neither run and neither lock may write anything to stderr.
    EXPECT_EQ(held.err, "");
    std::string rows;
    for (const auto& [name, contents] : files)
        rows += "ok\tFile OK: " + folder.File(name) + "\n";
    rows += "No errors found\n";
    EXPECT_EQ(test::ReadFile(first), rows);
    EXPECT_EQ(test::ReadFile(second), rows);
}

TEST_F(VerificationRun, FollowsSymlinksToFilesAndCallsBrokenOnesMissing) {
    MakeFiles({{"target", "t"}});
    ASSERT_EQ(::symlink(folder.File("target").c_str(), folder.File("link").c_str()), 0);
    ASSERT_EQ(::symlink(folder.File("nowhere").c_str(), folder.File("dangling").c_str()), 0);
    // A link to itself can never be resolved, so, like the dangling link, it is reported as
    // missing.
    ASSERT_EQ(::symlink(folder.File("loop").c_str(), folder.File("loop").c_str()), 0);
    const std::string digest = DigestOf(folder.File("target"));
    ASSERT_TRUE(Verify(WriteList({{digest, folder.File("link")},
                                  {digest, folder.File("dangling")},
                                  {digest, folder.File("loop")}})));
    ExpectRows({{std::string(StatusOk) + ": " + folder.File("link"), MarkerOk},
                {std::string(StatusMissing) + ": " + folder.File("dangling"), MarkerError},
                {std::string(StatusMissing) + ": " + folder.File("loop"), MarkerError}});
}

TEST_F(VerificationRun, ShowingThePageAgainEmptiesTheViewItsMarkersThePathAndTheSummary) {
    // The list's only entry names a file that does not exist, so the run ends with an error and
    // both labels shown.
    ASSERT_TRUE(Verify(WriteList({{std::string(32, '0'), folder.File("gone")}})));
    ASSERT_TRUE(page.label5.visible);
    ASSERT_TRUE(page.label6.visible);
    // Showing the page again has to clear what the last run left.
    TabSheet2Show(page);
    EXPECT_TRUE(page.results.rows.empty());
    EXPECT_EQ(page.results.markers.Count(), 0u);
    EXPECT_EQ(page.label4, "");
    EXPECT_FALSE(page.label5.visible);
    EXPECT_FALSE(page.label6.visible);
}

} // namespace
} // namespace sumbrook
