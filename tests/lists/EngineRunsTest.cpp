// Both runs on the headless page, digesting through the engine and one file at a time, over one
// tree: a large file first that the small ones overtake, 300 small files so that many are in
// flight at once, a file that vanished after it was listed, one a writer holds from another
// process and one nobody may read. Whichever way the files are digested, the runs write the same
// list and show the same rows, markers, messages and counts, in the same order, whether they run
// to their end or the user stops them at the first message.
#include "RunFixture.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"
#include "support/FileHolders.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sumbrook {
namespace {

using test::HeldByAnotherProcess;
using test::WithoutReadOverride;

constexpr std::size_t MiB = std::size_t{1} << 20;

// What a run wrote and showed; the list's date line reads "# Generated" alone.
struct Outcome {
    std::vector<std::string> list;
    std::vector<std::string> listing;
    std::vector<std::pair<std::string, int>> rows; // with their markers
    std::vector<std::string> errors; // where each came among the rows and listing lines
    std::vector<std::string> messages;
    std::vector<std::string> labels; // the list path, the status and the count of errors
    int errorCount = 0;
    std::vector<std::uint64_t> counts; // files done, files, bytes done, bytes
};

// The engine digests files ahead of the one a stopped run ends at, so only a run that went to
// its end has read the same bytes. The run's size is asked while a run waits for a digest, so a
// stopped run may have learnt it or not, by how long it waited.
void expectSame(const Outcome& engine, const Outcome& oneAtATime, bool ranToItsEnd) {
    EXPECT_EQ(engine.list, oneAtATime.list);
    EXPECT_EQ(engine.listing, oneAtATime.listing);
    EXPECT_EQ(engine.rows, oneAtATime.rows);
    EXPECT_EQ(engine.errors, oneAtATime.errors);
    EXPECT_EQ(engine.messages, oneAtATime.messages);
    EXPECT_EQ(engine.labels, oneAtATime.labels);
    EXPECT_EQ(engine.errorCount, oneAtATime.errorCount);
    ASSERT_EQ(engine.counts.size(), 4u);
    ASSERT_EQ(oneAtATime.counts.size(), 4u);
    EXPECT_EQ(engine.counts[0], oneAtATime.counts[0]);
    EXPECT_EQ(engine.counts[1], oneAtATime.counts[1]);
    if (ranToItsEnd) {
        EXPECT_EQ(engine.counts[2], oneAtATime.counts[2]);
        EXPECT_EQ(engine.counts[3], oneAtATime.counts[3]);
    }
}

class EngineRuns : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(folder.File("a-large"), test::PseudoRandomBytes(20 * MiB, 1));
        test::WriteFile(folder.File("b-empty"), "");
        test::WriteFile(folder.File("d-one"), "1");
        test::WriteFile(folder.File("e-held"), "held by a writer");
        test::WriteFile(folder.File("f-4k"), test::PseudoRandomBytes(4096, 2));
        test::WriteFile(folder.File("g-unreadable"), "mode 000");
        ASSERT_EQ(::chmod(folder.File("g-unreadable").c_str(), 0), 0);
        for (int i = 0; i < 300; ++i) {
            const std::string number = std::to_string(i);
            const std::string name = "n" + std::string(3 - number.size(), '0') + number;
            test::WriteFile(folder.File(name),
                            test::PseudoRandomBytes(static_cast<std::size_t>(1 + i % 150),
                                                    static_cast<unsigned>(100 + i)));
        }
        test::WriteFile(folder.File("z-last"), test::PseudoRandomBytes(MiB + 1, 3));
        holder = std::make_unique<HeldByAnotherProcess>(folder.File("e-held"));
        const int fd = ::open(folder.File("g-unreadable").c_str(), O_RDONLY);
        ASSERT_LT(fd, 0) << "the unreadable file opened";
        ASSERT_EQ(errno, EACCES);
    }

    // Runs the creation (writing list) or the verification (of list) on a page of its own.
    Outcome run(TDigestWay way, bool create, const std::string& list, bool stopAtFirstMessage) {
        // Listed, then gone before the run reaches it.
        test::WriteFile(folder.File("c-vanished"), "listed, then gone");
        THeadlessPage page;
        page.DigestWay = way;
        page.ListFolder(folder.Path());
        page.selected.assign(page.items.size(), true);
        ::unlink(folder.File("c-vanished").c_str());
        // Each message with where it came among the rows and the listing's lines.
        std::vector<std::string> errors;
        page.prompts.onError = [&](const std::string& text) {
            errors.push_back(std::to_string(page.results.rows.size()) + " rows, " +
                             std::to_string(page.listing.size()) + " lines: " + text);
            if (stopAtFirstMessage)
                page.StopRun();
        };
        page.prompts.fileNames.push_back(list);
        EXPECT_TRUE(page.Run(create ? CreateBtnClick : VerifyBtnClick));
        EXPECT_EQ(page.busyDepth, 0);

        Outcome outcome;
        if (create) {
            outcome.list = test::LinesOf(test::ReadFile(list));
            EXPECT_GT(outcome.list.size(), 2u);
            if (outcome.list.size() > 2) {
                EXPECT_TRUE(outcome.list[2].starts_with("# Generated ")) << outcome.list[2];
                outcome.list[2] = "# Generated";
            }
        }
        outcome.listing = page.listing;
        for (std::size_t row = 0; row < page.results.rows.size(); ++row)
            outcome.rows.emplace_back(page.results.rows[row], page.MarkerOf(static_cast<int>(row)));
        EXPECT_EQ(errors.size(), page.prompts.errors.size());
        outcome.errors = errors;
        outcome.messages = page.prompts.messages;
        for (const TLabelModel& label : {page.label5, page.label6})
            outcome.labels.push_back(label.visible ? label.text : "(hidden)");
        outcome.labels.push_back(page.label4);
        outcome.errorCount = page.ErrorCount;
        const TProgressSnapshot progress = page.Progress.Snapshot();
        outcome.counts = {progress.filesDone, progress.filesTotal, progress.runBytesDone,
                          progress.runBytesTotal};
        return outcome;
    }

    test::TempFolder folder, out;
    WithoutReadOverride asAnyone;
    std::unique_ptr<HeldByAnotherProcess> holder;
};

// Files that can be read: a-large, b-empty, d-one, f-4k, the 300 small ones and z-last.
constexpr std::size_t Readable = 305;

TEST_F(EngineRuns, CreationWritesTheListOneAtATimeWouldWrite) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the first message" : "to its end");
        const std::string suffix = stop ? "-stopped.md5" : ".md5";
        const Outcome reference = run(TDigestWay::OneAtATime, true, out.File("one" + suffix), stop);
        const Outcome engine = run(TDigestWay::Engine, true, out.File("engine" + suffix), stop);
        expectSame(engine, reference, !stop);
        // The files that cannot be read have their messages in list order; stopped at the first
        // (the vanished file), the list holds the two entries before it.
        EXPECT_EQ(reference.list.size(), 4 + (stop ? 2 : Readable));
        EXPECT_EQ(reference.errors.size(), stop ? 1u : 3u);
    }
    const test::CommandResult judged =
        test::RunCommand({"md5sum", "-c", "--strict", "--quiet", out.File("engine.md5")});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
}

TEST_F(EngineRuns, VerificationShowsTheRowsOneAtATimeWouldShow) {
    // The list the files had, then entries of files that vanished, are held and cannot be
    // read, and a line that is none, among the others; and one file changed since.
    const std::string made = out.File("made.md5");
    run(TDigestWay::OneAtATime, true, made, false);
    std::vector<std::string> lines = test::LinesOf(test::ReadFile(made));
    ASSERT_EQ(lines.size(), 4 + Readable);
    const std::string zeros(32, '0');
    const std::map<std::size_t, std::vector<std::string>> inserted = {
        {4 + 4, {EntryLine(zeros, folder.File("c-vanished")), "a stray line"}},
        {4 + 150, {EntryLine(zeros, folder.File("e-held"))}},
        {4 + 250, {EntryLine(zeros, folder.File("g-unreadable"))}}};
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto at = inserted.find(i); at != inserted.end())
            for (const std::string& line : at->second)
                text += line + "\r\n";
        text += lines[i] + "\r\n";
    }
    const std::string list = out.File("verify.md5");
    test::WriteFile(list, text);
    test::WriteFile(folder.File("n123"), test::PseudoRandomBytes(1 + 123, 7));

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the first message" : "to its end");
        const Outcome reference = run(TDigestWay::OneAtATime, false, list, stop);
        const Outcome engine = run(TDigestWay::Engine, false, list, stop);
        expectSame(engine, reference, !stop);
        std::map<std::string, int> statuses;
        for (const auto& [row, marker] : reference.rows)
            ++statuses[row.substr(0, row.find(':'))];
        if (stop) {
            // The held file's message stops the run: the rows before it stay.
            EXPECT_EQ(reference.rows.size(), 150u + 2u);
            EXPECT_EQ(reference.errors.size(), 1u);
        } else {
            EXPECT_EQ(statuses, (std::map<std::string, int>{{std::string(StatusOk), Readable - 1},
                                                            {std::string(StatusChanged), 1},
                                                            {std::string(StatusMissing), 1},
                                                            {std::string(StatusUnreadable), 2},
                                                            {std::string(StatusUnrecognised), 1}}));
            EXPECT_EQ(reference.errors.size(), 2u);
        }
    }
}

} // namespace
} // namespace sumbrook
