// The runs as data: a creation's entries and end, a verification's rows and summary, as a sink
// that keeps them receives them; no text of a front end is looked at.
#include "RunFixture.h"
#include "lists/ListFormat.h"
#include "lists/Runs.h"

#include <sys/stat.h>

namespace sumbrook {
namespace {

// Keeps every call in its order.
class RecordingSink final : public TRunSink {
public:
    void Row(const TResultRow& row) override { rows.push_back(row); }
    void Entry(const TCreationEntry& entry) override { entries.push_back(entry); }
    void Unreadable(const std::string& path) override { unreadable.push_back(path); }
    // Both Ended overloads raise ends, so a test can check that a run of either kind ended exactly
    // once.
    void Ended(const TCheckSummary& summary) override {
        ++ends;
        this->summary = summary;
    }
    void Ended(const TCreationEnd& end) override {
        ++ends;
        creation = end;
    }

    std::vector<TResultRow> rows;
    std::vector<TCreationEntry> entries;
    std::vector<std::string> unreadable;
    // Stays 0 when a run throws before reaching its end.
    int ends = 0;
    TCheckSummary summary;
    TCreationEnd creation;
};

class RunSink : public testing::Test {
protected:
    test::TempFolder folder;
    // Each test gets a fresh folder, TRuns and sink, and the sink is passed by reference into each
    // Run.
    TRuns runs;
    RecordingSink sink;
};

TEST_F(RunSink, ACreationGivesEachEntryAsWrittenAndCountsWhatItLeftOut) {
    test::WriteFile(folder.File("a"), "alpha");
    test::WriteFile(folder.File("b"), "beta");
    const std::string list = folder.File("list.md5");
    TCreationJob job;
    job.folder = folder.Path();
    // "gone" is never written, so it gets no entry: it reaches Unreadable with its full path and
    // is counted in leftOut, while a and b keep their order.
    job.names = {"a", "gone", "b"};
    job.output = list;
    runs.Run(job, sink);

    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[0].digest, test::UpperHex(test::Md5sumOf(folder.File("a"))));
    EXPECT_EQ(sink.entries[0].path, folder.File("a"));
    EXPECT_EQ(sink.entries[1].path, folder.File("b"));
    // Each entry is the line the list holds for it.
    const std::vector<std::string> lines = test::LinesOf(test::ReadFile(list));
    // The list holds the header lines and then one line per written entry, so the two entries are
    // its last two lines.
    ASSERT_EQ(lines.size(), HeaderLines().size() + 2);
    EXPECT_EQ(sink.entries[0].line, lines[lines.size() - 2]);
    EXPECT_EQ(sink.entries[1].line, lines.back());
    EXPECT_EQ(sink.unreadable, std::vector<std::string>{folder.File("gone")});
    EXPECT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.creation.written, 2);
    EXPECT_EQ(sink.creation.leftOut, 1);
    EXPECT_EQ(sink.creation.unreadFolders, 0);
    EXPECT_FALSE(sink.creation.stopped);
    EXPECT_EQ(sink.creation.listPath, list);
}

TEST_F(RunSink, AVerificationGivesEachRowsKindNamesAndLineAndCountsThem) {
    test::WriteFile(folder.File("same"), "kept");
    test::WriteFile(folder.File("edited"), "before");
    test::WriteFile(folder.File("new"), "unlisted");
    // mkfifo makes a named pipe, which the expected rows list as Unreadable rather than Missing.
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    const std::string okDigest = test::Md5sumOf(folder.File("same"));
    const std::string editedDigest = test::Md5sumOf(folder.File("edited"));
    // Rewritten after its digest was taken, edited no longer matches the list and is expected as
    // Changed.
    test::WriteFile(folder.File("edited"), "after");
    const std::string zeros(32, '0');
    // md5sum's form, relative to the list: a line 2 that is none, an escaped name on line 6.
    test::WriteFile(folder.File("list.md5"), okDigest +
                                                 "  same\n"
                                                 "this is no entry\n" +
                                                 editedDigest + "  edited\n" + zeros +
                                                 "  missing\n" + zeros + "  pipe\n\\" + zeros +
                                                 "  back\\\\slash\n");
    runs.Run(TVerificationJob{folder.File("list.md5"), true}, sink);

    struct Expected {
        TRowKind kind;
        std::string listed;
        std::string shown;
        std::size_t line;
    };
    const std::vector<Expected> expected = {
        {TRowKind::Ok, "same", "same", 1},
        {TRowKind::Unrecognised, "", UnrecognisedLineText(2, "this is no entry", false), 2},
        {TRowKind::Changed, "edited", "edited", 3},
        {TRowKind::Missing, "missing", "missing", 4},
        {TRowKind::Unreadable, "pipe", "pipe", 5},
        {TRowKind::Missing, "back\\slash", "back\\\\slash", 6},
        {TRowKind::NotInList, "", "new", 0},
    };
    ASSERT_EQ(sink.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(sink.rows[i].kind, expected[i].kind);
        EXPECT_EQ(sink.rows[i].listed, expected[i].listed);
        EXPECT_EQ(sink.rows[i].shown, expected[i].shown);
        EXPECT_EQ(sink.rows[i].line, expected[i].line);
    }
    EXPECT_EQ(sink.ends, 1);
    const TCheckSummary& summary = sink.summary;
    EXPECT_EQ(summary.Count(TRowKind::Ok), 1u);
    EXPECT_EQ(summary.Count(TRowKind::Changed), 1u);
    EXPECT_EQ(summary.Count(TRowKind::Missing), 2u);
    EXPECT_EQ(summary.Count(TRowKind::Unreadable), 1u);
    EXPECT_EQ(summary.Count(TRowKind::Unrecognised), 1u);
    EXPECT_EQ(summary.Count(TRowKind::NotInList), 1u);
    EXPECT_EQ(summary.Count(TRowKind::NotAList), 0u);
    EXPECT_EQ(summary.Rows(), 7u);
    EXPECT_EQ(summary.Errors(), 5u);
    EXPECT_EQ(summary.entries, 5u);
    EXPECT_EQ(summary.checked, 5u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_TRUE(summary.walked);
    EXPECT_EQ(summary.unreadFolders, 0);
    // Unreadable files of a verification arrive as rows through Row, not through the Unreadable
    // call.
    EXPECT_TRUE(sink.unreadable.empty());
}

TEST_F(RunSink, AFileThatIsNoListIsOneRowOfNoLine) {
    // The explicit length keeps the NUL bytes, which construction from a C string would stop at.
    test::WriteFile(folder.File("picture.jpg"), std::string("\xFF\xD8\xFF\0\0JFIF", 9));
    runs.Run(TVerificationJob{folder.File("picture.jpg")}, sink);
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].kind, TRowKind::NotAList);
    EXPECT_EQ(sink.rows[0].shown, folder.File("picture.jpg"));
    // The row stands for the whole file: shown is its path and line is 0.
    EXPECT_EQ(sink.rows[0].line, 0u);
    EXPECT_EQ(sink.summary.Errors(), 1u);
    EXPECT_EQ(sink.summary.entries, 0u);
}

TEST_F(RunSink, AFailedRunGivesNoEnd) {
    // A list that does not exist makes Run throw, and Ended is never called.
    EXPECT_THROW(runs.Run(TVerificationJob{folder.File("no such list.md5")}, sink), std::exception);
    EXPECT_EQ(sink.ends, 0);
    // The next run's end is its own.
    test::WriteFile(folder.File("empty.md5"), "");
    // An empty file is not reported as NotAList; the run ends with a summary of no rows.
    runs.Run(TVerificationJob{folder.File("empty.md5")}, sink);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.summary.Rows(), 0u);
}

} // namespace
} // namespace sumbrook
