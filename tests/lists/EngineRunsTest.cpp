// Both runs on the headless page, digesting through the engine, over one tree: a large file
// first that the small ones overtake, 300 small files so that many are in flight at once, a file
// that vanished after it was listed, one a writer holds from another process and one nobody may
// read. However many files are in flight, the runs write the list and show the rows, markers,
// messages and counts that reading the files one at a time in list order gives, each digest that
// of the reference digest, whether they run to their end or the user stops them at the first
// message.
#include "RunFixture.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"
#include "support/FileHolders.h"
#include "support/ReferenceDigest.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
// its end has read the bytes a reading one at a time would have. The run's size is asked while
// a run waits for a digest, so a stopped run may have learnt it or not, by how long it waited.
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
    Outcome run(bool create, const std::string& list, bool stopAtFirstMessage) {
        // Listed, then gone before the run reaches it.
        test::WriteFile(folder.File("c-vanished"), "listed, then gone");
        THeadlessPage page;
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

    // The names the runs digest, in list order: every file but the vanished, held and unreadable.
    std::vector<std::string> readableNames() const {
        std::vector<std::string> names = {"a-large", "b-empty", "d-one", "f-4k"};
        for (const std::string& name : test::NamesIn(folder.Path()))
            if (name.starts_with("n"))
                names.push_back(name);
        names.push_back("z-last");
        return names;
    }
    std::uint64_t bytesOf(const std::vector<std::string>& names) const {
        std::uint64_t bytes = 0;
        for (const std::string& name : names) {
            struct stat status {};
            EXPECT_EQ(::stat(folder.File(name).c_str(), &status), 0) << name;
            bytes += static_cast<std::uint64_t>(status.st_size);
        }
        return bytes;
    }
    // The list's entry of the file, with the reference digest of it.
    std::string entryOf(const std::string& name) const {
        const std::optional<std::string> digest = test::ReferenceDigestOf(folder.File(name));
        EXPECT_TRUE(digest.has_value()) << name;
        return EntryLine(digest.value_or(""), folder.File(name));
    }
    // What the run shows when it cannot open the file, where it came among the rows and lines.
    std::string errorAt(std::size_t rows, std::size_t lines, const std::string& name) const {
        return std::to_string(rows) + " rows, " + std::to_string(lines) +
               " lines: " + UnableToOpenMessage(folder.File(name));
    }

    test::TempFolder folder, out;
    WithoutReadOverride asAnyone;
    std::unique_ptr<HeldByAnotherProcess> holder;
};

// Files that can be read: a-large, b-empty, d-one, f-4k, the 300 small ones and z-last; and of
// the 308 listed, the vanished, the held and the unreadable one.
constexpr std::size_t Readable = 305;
constexpr std::size_t Listed = 308;

TEST_F(EngineRuns, CreationWritesTheListOneAtATimeWouldWrite) {
    const std::vector<std::string> readable = readableNames();
    ASSERT_EQ(readable.size(), Readable);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the first message" : "to its end");
        const Outcome engine =
            run(true, out.File(stop ? "engine-stopped.md5" : "engine.md5"), stop);

        // The files that cannot be read have their messages in list order; stopped at the first
        // (the vanished file), the list holds the two entries before it.
        Outcome reference;
        const std::array<std::string, 4> header = HeaderLines();
        reference.list = {header[0], header[1], "# Generated", header[3]};
        for (std::size_t i = 0; i < (stop ? 2 : Readable); ++i)
            reference.listing.push_back(entryOf(readable[i]));
        reference.list.insert(reference.list.end(), reference.listing.begin(),
                              reference.listing.end());
        reference.rows = {{"", -1}};
        reference.errors = {errorAt(1, 2, "c-vanished")};
        if (!stop) {
            reference.errors.push_back(errorAt(1, 3, "e-held"));
            reference.errors.push_back(errorAt(1, 4, "g-unreadable"));
        }
        reference.messages = {stop ? "2 Checksums Created. Stopped by the user."
                                   : "305 Checksums Created. 3 file(s) could not be read."};
        reference.labels = {"(hidden)", "(hidden)", ""};
        const std::uint64_t bytes = bytesOf(readable);
        // The size of the run counts the held and the unreadable file, not the vanished one.
        reference.counts = {stop ? 2u : Listed, Listed, bytes,
                            bytes + bytesOf({"e-held", "g-unreadable"})};
        expectSame(engine, reference, !stop);
        EXPECT_EQ(engine.list.size(), 4 + (stop ? 2 : Readable));
        EXPECT_EQ(engine.errors.size(), stop ? 1u : 3u);
    }
    const test::CommandResult judged =
        test::RunCommand({"md5sum", "-c", "--strict", "--quiet", out.File("engine.md5")});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
}

TEST_F(EngineRuns, VerificationShowsTheRowsOneAtATimeWouldShow) {
    // The list the files had, then entries of files that vanished, are held and cannot be
    // read, and a line that is none, among the others; and one file changed since.
    const std::vector<std::string> readable = readableNames();
    ASSERT_EQ(readable.size(), Readable);
    const std::array<std::string, 4> header = HeaderLines();
    std::vector<std::string> lines(header.begin(), header.end());
    for (const std::string& name : readable)
        lines.push_back(entryOf(name));
    const std::string zeros(32, '0');
    // Each inserted line with the row it gives.
    struct Inserted {
        std::string line;
        std::string_view status;
        std::string shown;
    };
    const auto entry = [&](const std::string& name, std::string_view status) {
        return Inserted{EntryLine(zeros, folder.File(name)), status, folder.File(name)};
    };
    const std::map<std::size_t, std::vector<Inserted>> inserted = {
        {4 + 4,
         {entry("c-vanished", StatusMissing),
          {"a stray line", StatusUnrecognised, "line 10: a stray line"}}},
        {4 + 150, {entry("e-held", StatusUnreadable)}},
        {4 + 250, {entry("g-unreadable", StatusUnreadable)}}};
    std::string text;
    // The rows of reading the list one line at a time.
    std::vector<std::pair<std::string, int>> rows;
    const auto row = [&rows](std::string_view status, const std::string& shown, int marker) {
        rows.emplace_back(std::string(status) + ": " + shown, marker);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto at = inserted.find(i); at != inserted.end()) {
            for (const Inserted& line : at->second) {
                text += line.line + "\r\n";
                row(line.status, line.shown, MarkerError);
            }
        }
        text += lines[i] + "\r\n";
        if (i >= 4) {
            const std::string& name = readable[i - 4];
            const bool changed = name == "n123";
            row(changed ? StatusChanged : StatusOk, folder.File(name),
                changed ? MarkerError : MarkerOk);
        }
    }
    const std::string list = out.File("verify.md5");
    test::WriteFile(list, text);
    test::WriteFile(folder.File("n123"), test::PseudoRandomBytes(1 + 123, 7));

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the first message" : "to its end");
        const Outcome engine = run(false, list, stop);
        Outcome reference;
        // The held file's message stops the run: the rows before it stay.
        reference.rows.assign(rows.begin(), rows.begin() + (stop ? 150 + 2 : rows.size()));
        reference.errors = {errorAt(152, 0, "e-held")};
        if (!stop)
            reference.errors.push_back(errorAt(253, 0, "g-unreadable"));
        reference.labels = {stop ? "Stopped after 151 of 308 entries" : "error(s) found",
                            stop ? "3" : "5", list};
        reference.errorCount = stop ? 3 : 5;
        reference.counts = {stop ? 151u : Listed, Listed, bytesOf(readable), 0};
        expectSame(engine, reference, !stop);
        std::map<std::string, int> statuses;
        for (const auto& [row, marker] : engine.rows)
            ++statuses[row.substr(0, row.find(':'))];
        if (stop) {
            EXPECT_EQ(engine.rows.size(), 150u + 2u);
            EXPECT_EQ(engine.errors.size(), 1u);
        } else {
            EXPECT_EQ(statuses, (std::map<std::string, int>{{std::string(StatusOk), Readable - 1},
                                                            {std::string(StatusChanged), 1},
                                                            {std::string(StatusMissing), 1},
                                                            {std::string(StatusUnreadable), 2},
                                                            {std::string(StatusUnrecognised), 1}}));
            EXPECT_EQ(engine.errors.size(), 2u);
        }
    }
}

} // namespace
} // namespace sumbrook
