// One table of runs through the headless page, the benchmark tool and the window on the offscreen
// platform: each gives the same list bytes, the same listing, the same rows and markers, and the
// same messages, so what the tests and the benchmarks show of a run is what the user gets.
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "app/Unit1.h"
#include "lists/CreationRun.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/FileListBox.h"
#include "widgets/ListingMemo.h"
#include "widgets/ResultsView.h"

#include <QLabel>
#include <QTabWidget>
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RecordingPrompts;
using test::TempFolder;

// What a run leaves for the user to see.
struct Outcome {
    // Compared as written, less the one line stamped at run time, so two runs of the same files
    // match byte for byte, CRLF line ends included.
    std::string list; // the list written, its time stamp line left out
    std::vector<std::string> listing;
    std::vector<std::pair<std::string, int>> rows; // with their markers, -1 for none
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::string status;

    // The defaulted equality compares all six fields in order, so a difference in any of them
    // fails the comparison: a marker, a message's wording, or the status shown or hidden.
    bool operator==(const Outcome&) const = default;
};

// gtest finds this overload by argument-dependent lookup in this namespace and uses it when
// EXPECT_EQ fails, so a mismatch prints each part of both runs line by line instead of raw object
// bytes.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "list:\n" << outcome.list << "listing:\n";
    for (const std::string& line : outcome.listing)
        *out << "  " << line << "\n";
    *out << "rows:\n";
    for (const auto& [row, marker] : outcome.rows)
        *out << "  " << marker << " " << row << "\n";
    for (const std::string& message : outcome.messages)
        *out << "message: " << message << "\n";
    for (const std::string& error : outcome.errors)
        *out << "error: " << error << "\n";
    *out << "status: " << outcome.status << "\n";
}

// Cuts from the first "# Generated " through the newline that ends its line and joins what was
// before and after; "A\n# Generated x\nB\n" becomes "A\nB\n". A list without that text is returned
// unchanged.
std::string withoutTimeStamp(const std::string& list) {
    const std::size_t at = list.find("# Generated ");
    if (at == std::string::npos)
        return list;
    return list.substr(0, at) + list.substr(list.find('\n', at) + 1);
}

// A case: the folder it makes, the files it selects (all when empty) and, for a verification,
// the list it writes there.
struct RunCase {
    const char* label;
    // Fills the case's folder before either run; SetUp calls it before verifyList, so the list's
    // entries hash the files as they were made.
    std::function<void(const TempFolder& folder)> make;
    // Names as the file list shows them, without a folder; matched exactly by selects().
    std::vector<std::string> select;
    std::function<std::string(const TempFolder& folder)> verifyList; // empty: a creation run
};

void PrintTo(const RunCase& runCase, std::ostream* out) {
    *out << runCase.label;
}

// Each test gets a new folder and a new out folder, and both runs of a case share them, the list
// path and the held lock.
class SharedRuns : public testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        GetParam().make(folder);
        // A verification writes its list into the folder itself and the runs read it there; a
        // creation writes into the separate out folder, so the list written is never among the
        // files listed.
        if (GetParam().verifyList)
            listPath = GetParam().verifyList(folder);
        else
            listPath = out.File("made.md5");
        // A file named "held" is held by a writer for both runs.
        holder = ::open(folder.File("held").c_str(), O_RDONLY);
        if (holder >= 0) {
            // A fatal failure here stops SetUp, and gtest then skips the test body.
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
    }
    void TearDown() override {
        // Closing the descriptor also drops the flock taken in SetUp.
        if (holder >= 0)
            ::close(holder);
    }

    // Runs the case through the headless page: lists the folder, marks each item by selects(),
    // answers the file-name prompt with listPath, and runs the creation or verification action to
    // its end.
    Outcome runHeadless() {
        THeadlessPage page;
        page.ListFolder(folder.Path());
        for (std::size_t i = 0; i < page.items.size(); ++i)
            page.selected[i] = selects(page.items[i]);
        // Queued before Run, since the run asks for the list's name while it is going.
        page.prompts.fileNames.push_back(listPath);
        EXPECT_TRUE(page.Run(GetParam().verifyList ? VerifyBtnClick : CreateBtnClick));
        // The list is read right away, so whatever the window run later writes to the same
        // listPath cannot change this outcome.
        Outcome outcome{list(), page.listing, {}, page.prompts.messages, page.prompts.errors, {}};
        // Rows and status are gathered for verifications only; a creation leaves both empty here
        // and in runInWindow, so they still compare equal.
        if (GetParam().verifyList) {
            for (std::size_t row = 0; row < page.results.rows.size(); ++row)
                outcome.rows.emplace_back(page.results.rows[row],
                                          page.MarkerOf(static_cast<int>(row)));
            // Text on a hidden label counts as no status, so a label left with old text but not
            // shown does not make the runs differ.
            outcome.status = page.label5.visible ? page.label5.text : "";
        }
        return outcome;
    }

    // The same run as runHeadless, but through the real window: the directory box, the file list's
    // selection, the button handlers, the memos and the label.
    Outcome runInWindow() {
        auto owned = std::make_unique<RecordingPrompts>();
        RecordingPrompts& prompts = *owned;
        // The form owns the prompts from here on; the reference taken above stays valid while the
        // form lives, which outlasts every use below.
        TForm1 form(std::move(owned));
        form.show();
        form.DirectoryListBoxEx1->SetDirectory(folder.Path());
        TFileListBox& files = *form.FileListBox1;
        for (int i = 0; i < files.Count(); ++i)
            files.SetSelected(i, selects(files.Item(i)));
        prompts.fileNames.push_back(listPath);
        if (GetParam().verifyList) {
            form.PageControl1->setCurrentWidget(form.TabSheet2);
            form.VerifyBtnClick();
        } else {
            form.CreateBtnClick();
        }
        // The click returns before the run ends, so the outcome is read only once RunGoing turns
        // false; EXPECT lets a timeout still report what was seen.
        EXPECT_TRUE(test::WaitFor([&] { return !form.RunGoing(); }));
        Outcome outcome{list(), {}, {}, prompts.messages, prompts.errors, {}};
        for (int row = 0; row < form.Memo1->LineCount(); ++row)
            outcome.listing.push_back(form.Memo1->Line(row));
        if (GetParam().verifyList) {
            for (int row = 0; row < form.AdvMemo1->LineCount(); ++row)
                outcome.rows.emplace_back(form.AdvMemo1->Line(row),
                                          form.AdvMemo1->Marker(row).value_or(-1));
            outcome.status = form.Label5->isVisible() ? form.Label5->text().toStdString() : "";
        }
        // The update checker goes with the window; the settings it writes belong to the run.
        form.close();
        return outcome;
    }

    bool selects(const std::string& name) const {
        const std::vector<std::string>& chosen = GetParam().select;
        // An empty select list selects every file offered.
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    }
    std::string list() const {
        struct stat status {};
        // A missing list gives an empty string, so a run that wrote nothing matches only another
        // run that wrote nothing.
        return ::stat(listPath.c_str(), &status) == 0 ? withoutTimeStamp(test::ReadFile(listPath))
                                                      : std::string();
    }

    TempFolder folder;
    TempFolder out;
    std::string listPath;
    int holder = -1;
};

TEST_P(SharedRuns, TheHeadlessPageAndTheWindowGiveTheSameRun) {
    // Headless first, then the window, on the same folder; a verification list is only read by
    // both runs, and a created list is read by each run as soon as it ends.
    const Outcome headless = runHeadless();
    const Outcome window = runInWindow();
    EXPECT_EQ(headless, window);
    // Either run showed something: an end message, or rows.
    EXPECT_FALSE(headless.messages.empty() && headless.rows.empty());
}

void tenFiles(const TempFolder& folder) {
    // Ten files f0 to f9 of 3000 bytes each; seeding by index gives each file its own content, the
    // same on every run.
    for (int i = 0; i < 10; ++i)
        test::WriteFile(folder.File("f" + std::to_string(i)), test::PseudoRandomBytes(3000, i));
}

std::string entryFor(const TempFolder& folder, const std::string& name) {
    std::string digest = test::Md5sumOf(folder.File(name));
    // The digest is uppercased byte by byte; toupper takes the char as unsigned char, since a
    // negative char value would be undefined behaviour.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Uppercase digest, a space, an asterisk, the file's absolute path and CRLF: the entry form
    // the program writes, so a verification reads these entries as its own.
    return digest + " *" + folder.File(name) + "\r\n";
}

// The opening lines of a list: two comment lines and an empty line, CRLF ended.
const std::string header = "# MD5 checksum created by Quillet\r\n# www.quillet.example\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedRuns,
    testing::Values(RunCase{"ThreeOfTen", tenFiles, {"f2", "f5", "f7"}, {}},
                    RunCase{"HiddenFilesAreNotListed",
                            [](const TempFolder& folder) {
                                tenFiles(folder);
                                // A dot file sits in the folder, and neither run may offer it or
                                // list it.
                                test::WriteFile(folder.File(".hidden"), "not offered");
                            },
                            {},
                            {}},
                    RunCase{"ChangedMissingAndUnreadableEntries",
                            [](const TempFolder& folder) {
                                test::WriteFile(folder.File("same"), "same");
                                test::WriteFile(folder.File("changed"), "before");
                                // SetUp finds this file and holds an exclusive flock on it during
                                // both runs.
                                test::WriteFile(folder.File("held"), "held");
                            },
                            {},
                            [](const TempFolder& folder) {
                                // Four entries: "same" matches, "changed" is hashed before it is
                                // rewritten below, "held" is hashed before the lock is taken, and
                                // "gone" never exists, so its digest of 32 A's is never compared
                                // with a real file.
                                std::string text = header + entryFor(folder, "same") +
                                                   entryFor(folder, "changed") +
                                                   entryFor(folder, "held") + std::string(32, 'A') +
                                                   " *" + folder.File("gone") + "\r\n";
                                // Rewritten after its entry was made, so its digest no longer
                                // matches.
                                test::WriteFile(folder.File("changed"), "after");
                                const std::string list = folder.File("list.md5");
                                test::WriteFile(list, text);
                                return list;
                            }},
                    RunCase{"AFifo",
                            [](const TempFolder& folder) {
                                test::WriteFile(folder.File("plain"), "plain");
                                // A FIFO named in the list, next to a plain file, shows how both
                                // runs report an entry that is not a regular file.
                                ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
                            },
                            {},
                            [](const TempFolder& folder) {
                                const std::string list = folder.File("list.md5");
                                test::WriteFile(list, header + entryFor(folder, "plain") +
                                                          std::string(32, 'B') + " *" +
                                                          folder.File("pipe") + "\r\n");
                                return list;
                            }}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.label); });

// The benchmark tool's creation run given a relative folder writes what the window writes for
// that folder: absolute paths, visible files only.
TEST(SharedRunsFromTheTool, ARelativeFolderGivesTheWindowsList) {
    // The files go into parent/files, so the tool can be started in parent and given the relative
    // name "files".
    TempFolder parent;
    const TempFolder& files = parent; // the files sit in parent/files
    ASSERT_EQ(::mkdir(files.File("files").c_str(), 0755), 0);
    for (int i = 0; i < 4; ++i)
        test::WriteFile(files.File("files/f" + std::to_string(i)), std::to_string(i));
    test::WriteFile(files.File("files/.hidden"), "hidden");
    TempFolder out;
    const std::string byTool = out.File("tool.md5");
    const test::CommandResult made =
        test::RunCommand({"sh", "-c", "cd \"$1\" && exec \"$2\" create \"$3\" files", "sh",
                          parent.Path(), SUMBROOK_BENCH, byTool});
    // On failure the tool's output and errors are printed with the assertion.
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

    const std::string byWindow = out.File("window.md5");
    auto owned = std::make_unique<RecordingPrompts>();
    RecordingPrompts& prompts = *owned;
    TForm1 form(std::move(owned));
    form.show();
    form.DirectoryListBoxEx1->SetDirectory(parent.File("files"));
    // The window selects every file it offers, the dot file not among them, as the tool's creation
    // takes all visible files.
    form.FileListBox1->SelectAll();
    prompts.fileNames.push_back(byWindow);
    form.CreateBtnClick();
    ASSERT_TRUE(test::WaitFor([&] { return !form.RunGoing(); }));
    form.close();
    // Both lists less their time stamp line must match byte for byte, so the tool also writes
    // absolute paths for a relative folder.
    EXPECT_EQ(withoutTimeStamp(test::ReadFile(byTool)), withoutTimeStamp(test::ReadFile(byWindow)));
    // Searching the window's list is enough: the equality above makes the tool's list free of the
    // dot file too.
    EXPECT_EQ(test::ReadFile(byWindow).find(".hidden"), std::string::npos);
}

} // namespace
} // namespace sumbrook
