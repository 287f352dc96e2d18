// The export choice and the comma-separated export on a recording page: what is asked, the
// bytes written, the quoting and formula guard as a CSV reader sees them, the dialog's settings,
// the cursor, and the failures.
#include "export/CsvExport.h"

#include "ExportTestSupport.h"
#include "platform/Automation.h"
#include "support/ForeignLinks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::ReadFile;
using test::RecordingPage;
using test::TempFolder;

constexpr const char* Question =
    "Select \"YES\" for output to Excel. Select \"NO\" for output to CSV. Be aware that older "
    "versions of Excel cannot handle VERY long lists.";

class CsvExport : public testing::Test {
protected:
    void SetResults(const std::vector<std::string>& lines) { test::ShowResults(page, lines); }
    // Runs the comma-separated export with the dialog answered path.
    bool Export(const std::string& path) {
        page.scripted.fileNames.push_back(path);
        return page.Run(PrintToCSV);
    }
    // The file's lines, each without its CR LF; fails when a line lacks one.
    std::vector<std::string> LinesOf(const std::string& path) {
        const std::string bytes = ReadFile(path);
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "a line without CR LF at byte " << start;
            if (end == std::string::npos)
                break;
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    std::vector<std::string> FilesInFolder() {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.Path().c_str());
        while (const dirent* entry = dir ? ::readdir(dir) : nullptr)
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        if (dir)
            ::closedir(dir);
        return names;
    }

    TempFolder folder;
    RecordingPage page;
};

TEST_F(CsvExport, NothingToSaveWhenTheViewHoldsNoResult) {
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        RecordingPage fresh;
        test::ShowResults(fresh, view);
        fresh.scripted.answers.push_back(TAnswer::No);
        fresh.scripted.fileNames.push_back(folder.File("out.csv"));
        ASSERT_TRUE(fresh.Run(SaveBtnClick));
        EXPECT_EQ(fresh.scripted.messages, std::vector<std::string>{"Nothing to save!"});
        EXPECT_TRUE(fresh.scripted.questions.empty());
        EXPECT_TRUE(fresh.scripted.dialogsShown.empty());
        EXPECT_TRUE(fresh.events.empty());
    }
    EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(CsvExport, AsksForTheOutputKindWithYesNoAbortInThatOrder) {
    SetResults({"File OK: /a"});
    ASSERT_TRUE(page.Run(SaveBtnClick));
    EXPECT_EQ(page.scripted.questions, std::vector<std::string>{Question});
    ASSERT_EQ(page.scripted.questionButtons.size(), 1u);
    EXPECT_EQ(page.scripted.questionButtons[0],
              (std::vector<TAnswer>{TAnswer::Yes, TAnswer::No, TAnswer::Abort}));
}

TEST_F(CsvExport, AbortOrADismissedQuestionWritesNothingAndShowsNothing) {
    for (const TAnswer answer : {TAnswer::Abort, TAnswer::None}) {
        RecordingPage fresh;
        test::ShowResults(fresh, std::vector<std::string>{"File OK: /a"});
        fresh.scripted.answers.push_back(answer);
        fresh.scripted.fileNames.push_back(folder.File("out.csv"));
        ASSERT_TRUE(fresh.Run(SaveBtnClick));
        EXPECT_EQ(fresh.scripted.questions.size(), 1u);
        EXPECT_TRUE(fresh.scripted.messages.empty());
        EXPECT_TRUE(fresh.scripted.dialogsShown.empty());
        EXPECT_TRUE(fresh.events.empty());
    }
    EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(CsvExport, NoChoosesTheCommaSeparatedExport) {
    SetResults({"File OK: /a"});
    page.scripted.answers.push_back(TAnswer::No);
    page.scripted.fileNames.push_back(folder.File("out.csv"));
    ASSERT_TRUE(page.Run(SaveBtnClick));
    EXPECT_EQ(ReadFile(folder.File("out.csv")), "0,File OK,/a\r\n");
}

TEST_F(CsvExport, YesChoosesTheSpreadsheetExport) {
    SetResults({"File OK: /a"});
    page.scripted.answers.push_back(TAnswer::Yes);
    int created = 0;
    RegisterAutomationServer("Excel.Application", [&]() -> TAutomationValue {
        ++created;
        throw EOleError("refused here");
    });
    EXPECT_FALSE(page.Run(SaveBtnClick));
    UnregisterAutomationServer("Excel.Application");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(page.errorReports,
              std::vector<std::string>{"refused here, ProgID: \"Excel.Application\""});
    EXPECT_TRUE(page.scripted.dialogsShown.empty());
}

TEST_F(CsvExport, ThreeResultsGiveThreeLinesFromIndex0WithoutAHeader) {
    SetResults(
        {"File OK: /a/one", "ERROR - File Changed!: /a/two", "ERROR - Missing File!: /a/three"});
    ASSERT_TRUE(Export(folder.File("out.csv")));
    EXPECT_EQ(ReadFile(folder.File("out.csv")), "0,File OK,/a/one\r\n"
                                                "1,ERROR - File Changed!,/a/two\r\n"
                                                "2,ERROR - Missing File!,/a/three\r\n");
}

// The file's rows as Python's csv module reads them, each byte as the character of its value.
QJsonArray RowsReadByPython(const std::string& path) {
    constexpr const char* Script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='latin-1') as f:
    print(json.dumps(list(csv.reader(f))))
)";
    // Debian's Python modules belong to the system's interpreter.
    const test::CommandResult read = test::RunCommand({"/usr/bin/python3", "-c", Script, path});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(read.out)).array();
}

// The rows of a file as a spreadsheet reads them that splits at TAB as well as at commas: a
// field that starts with a double quote runs to its closing quote (doubled quotes are one), any
// other to the next comma, TAB or line end (CR LF).
std::vector<std::vector<std::string>> RowsSplitAtCommasAndTabs(std::string_view text) {
    std::vector<std::vector<std::string>> rows(1);
    for (std::size_t at = 0; at < text.size();) {
        std::string cell;
        if (text[at] == '"') {
            for (++at; at < text.size() && (text[at] != '"' || text.substr(at, 2) == "\"\"");
                 ++at) {
                if (text[at] == '"')
                    ++at; // a doubled quote is one
                cell += text[at];
            }
            at = std::min(at + 1, text.size()); // past the closing quote
        }
        const std::size_t end =
            std::min({text.find_first_of(",\t", at), text.find("\r\n", at), text.size()});
        cell += text.substr(at, end - at);
        rows.back().push_back(cell);
        at = end;
        if (text.substr(at, 2) == "\r\n") {
            at += 2;
            if (at < text.size())
                rows.emplace_back();
        } else if (at < text.size()) {
            ++at;
        }
    }
    return rows;
}

TEST_F(CsvExport, QuotesAFieldOnlyWhenItHoldsACommaAQuoteALineBreakATabOrStartsAFormula) {
    struct Case {
        const char* name;
        std::string line;    // the result line in the view
        std::string written; // the line after its index, without CR LF
        std::string read;    // the path as a CSV reader reads it, when it is not the path
    };
    const std::vector<Case> cases = {
        {"plain", "File OK: /data/a.txt", "File OK,/data/a.txt", ""},
        {"commas", "File OK: /docs/budget, final, v2.xlsx",
         "File OK,\"/docs/budget, final, v2.xlsx\"", ""},
        {"a comma at the end", "File OK: /ends,", "File OK,\"/ends,\"", ""},
        {"double quotes", "File OK: /has \"quotes\"", "File OK,\"/has \"\"quotes\"\"\"", ""},
        {"CR", "File OK: /cr\rhere", "File OK,\"/cr\rhere\"", ""},
        {"LF", "File OK: /lf\nhere", "File OK,\"/lf\nhere\"", ""},
        {"CR LF", "File OK: /crlf\r\nhere", "File OK,\"/crlf\r\nhere\"", ""},
        {"formula at the start", "File OK: =1+1", "File OK,\"'=1+1\"", "'=1+1"},
        {"formula with quotes and a comma", "ERROR - File Changed!: -rel,=\"x\"",
         "ERROR - File Changed!,\"'-rel,=\"\"x\"\"\"", "'-rel,=\"x\""},
        {"@ at the start", "File OK: @cmd", "File OK,\"'@cmd\"", "'@cmd"},
        {"formula after a comma", "File OK: /a,=HYPERLINK(\"x\")",
         "File OK,\"/a,=HYPERLINK(\"\"x\"\")\"", ""},
        {"plus after a comma", "File OK: /a,+1", "File OK,\"/a,+1\"", ""},
        {"formula characters inside", "File OK: /x-y/@home+1=2", "File OK,/x-y/@home+1=2", ""},
        {"TAB", "File OK: /tab\there", "File OK,\"/tab\there\"", ""},
        {"formula after a TAB", "File OK: /a\t=1+1", "File OK,\"/a\t=1+1\"", ""},
        {"minus and @ after TABs", "File OK: /a\t-2\t@b", "File OK,\"/a\t-2\t@b\"", ""},
        {"TAB and comma pieces", "File OK: /a\t+1,=2", "File OK,\"/a\t+1,=2\"", ""},
        {"TAB at the start", "File OK: \t=1+1", "File OK,\"'\t=1+1\"", "'\t=1+1"},
        {"CR at the start", "File OK: \r=1+1", "File OK,\"'\r=1+1\"", "'\r=1+1"},
        {"a TAB at the end", "File OK: /ends\t", "File OK,\"/ends\t\"", ""},
        {"bytes beyond UTF-8", "File OK: /bytes/\xff\xfe.bin", "File OK,/bytes/\xff\xfe.bin", ""},
        {"no path", "ERROR - Missing File!: ", "ERROR - Missing File!,", ""},
    };
    std::vector<std::string> lines;
    std::string expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        lines.push_back(cases[i].line);
        expected += std::to_string(i) + "," + cases[i].written + "\r\n";
    }
    SetResults(lines);
    const std::string path = folder.File("out.csv");
    ASSERT_TRUE(Export(path));
    EXPECT_EQ(ReadFile(path), expected);
    // A status field is quoted by the same rules.
    EXPECT_EQ(CsvField("Odd\tstatus"), "\"Odd\tstatus\"");
    EXPECT_EQ(CsvField("Odd, \"status\""), "\"Odd, \"\"status\"\"\"");

    // An outside reader finds each result in one row of exactly three fields.
    const QJsonArray rows = RowsReadByPython(path);
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string status = c.line.substr(0, c.line.find(':'));
        const std::string read = c.read.empty() ? c.line.substr(c.line.find(':') + 2) : c.read;
        const QStringList expectedRow = {QString::number(i), QString::fromLatin1(status),
                                         QString::fromLatin1(read)};
        EXPECT_EQ(rows[static_cast<qsizetype>(i)].toVariant().toStringList(), expectedRow)
            << c.name;
    }

    // A spreadsheet that splits at TAB too finds each result in one row, and no cell in it that
    // it would take for a formula.
    const std::vector<std::vector<std::string>> sheet = RowsSplitAtCommasAndTabs(ReadFile(path));
    ASSERT_EQ(sheet.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const std::string& cell : sheet[i]) {
            const bool formula = !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) !=
                                                      std::string_view::npos;
            EXPECT_FALSE(formula) << cases[i].name << ": " << cell;
        }
    }
}

TEST_F(CsvExport, TheDialogAsksForACsvFileWithAnEmptyNameEachTime) {
    SetResults({"File OK: /a"});
    page.SaveDialog1.FileName = "/earlier/choice.md5";
    ASSERT_TRUE(Export(folder.File("one.csv")));
    ASSERT_TRUE(Export(folder.File("two.csv")));
    ASSERT_EQ(page.scripted.dialogsShown.size(), 2u);
    for (const TFileDialog& shown : page.scripted.dialogsShown) {
        EXPECT_EQ(shown.FileName, "");
        EXPECT_EQ(shown.Filter, "Comma Delimited Files (*.csv)|*.csv");
        EXPECT_EQ(shown.Title, "Save Checksums to File");
        EXPECT_TRUE(shown.OverwritePrompt);
        // A name typed without an extension takes the filter's.
        EXPECT_EQ(CompleteFileName(folder.File("typed"), shown, 0), folder.File("typed.csv"));
    }
    EXPECT_EQ(ReadFile(folder.File("two.csv")), "0,File OK,/a\r\n");
}

TEST_F(CsvExport, ACancelledDialogWritesNothingAndLeavesTheCursorAlone) {
    SetResults({"File OK: /a"});
    ASSERT_TRUE(page.Run(PrintToCSV)); // no file name scripted: the dialog is cancelled
    EXPECT_EQ(page.scripted.dialogsShown.size(), 1u);
    EXPECT_TRUE(page.events.empty());
    EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(CsvExport, ReplacesAnExistingFileAndHoldsTheCursorOnlyWhileWriting) {
    const std::string path = folder.File("out.csv");
    test::WriteFile(path, std::string(1000, 'x'));
    SetResults({"File OK: /a"});
    ASSERT_TRUE(Export(path));
    EXPECT_EQ(ReadFile(path), "0,File OK,/a\r\n");
    EXPECT_EQ(page.events, (std::vector<std::string>{"busy on", "busy off"}));
    EXPECT_TRUE(test::OpenFilesIn(folder.Path()).empty());
}

TEST_F(CsvExport, ManyLinesGoThroughTheBufferWhole) {
    std::vector<std::string> lines;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        lines.push_back("File OK: /folder/file number " + std::to_string(i));
        expected +=
            std::to_string(i) + ",File OK,/folder/file number " + std::to_string(i) + "\r\n";
    }
    SetResults(lines);
    ASSERT_TRUE(Export(folder.File("out.csv")));
    EXPECT_EQ(ReadFile(folder.File("out.csv")), expected);
}

// The failures end in the standard error report, after the file is closed and the cursor is
// back.
void ExpectFailureShape(const RecordingPage& page, const std::string& report) {
    EXPECT_EQ(page.errorReports, std::vector<std::string>{report});
    EXPECT_EQ(page.events, (std::vector<std::string>{"busy on", "busy off", "report: " + report}));
    EXPECT_EQ(page.busyDepth, 0);
}

TEST_F(CsvExport, AFolderTheUserMayNotWriteToEndsInTheErrorReport) {
    // Tests run as root, which no permission stops: the export runs as an unprivileged user.
    const std::string locked = folder.File("readonly");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    test::OpenForReading(folder.Path());
    const int outcome = test::RunUnprivileged([&] {
        RecordingPage child;
        test::ShowResults(child, std::vector<std::string>{"File OK: /a"});
        child.scripted.fileNames.push_back(locked + "/out.csv");
        child.Run(PrintToCSV);
        const std::vector<std::string> expected = {
            "busy on", "busy off", "report: File access denied.\n" + locked + "/out.csv"};
        if (child.events != expected)
            return 1;
        return ::access((locked + "/out.csv").c_str(), F_OK) == 0 ? 2 : 0;
    });
    EXPECT_EQ(outcome, 0);
}

TEST_F(CsvExport, AFileAnotherProcessHoldsLockedKeepsItsContents) {
    const std::string path = folder.File("held.csv");
    test::WriteFile(path, "precious\r\n");
    int locked[2], release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDWR);
        const char taken = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(locked[1], &taken, 1);
        char end;
        (void)!::read(release[0], &end, 1); // until the test closes its end
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char taken = 0;
    ASSERT_EQ(::read(locked[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');

    SetResults({"File OK: /a"});
    EXPECT_FALSE(Export(path));
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    ::close(locked[0]);

    ExpectFailureShape(page, "I/O error 32.\n" + path);
    EXPECT_EQ(ReadFile(path), "precious\r\n");
    EXPECT_TRUE(test::OpenFilesIn(folder.Path()).empty());
}

// A link another user made in a sticky folder that all may write is not followed, whatever
// the kernel's fs.protected_symlinks holds: the report names the link, and neither the file it
// leads to nor the folder changes.
TEST_F(CsvExport, ALinkAnotherUserPlantedInAStickyFolderIsRefused) {
    const std::string precious = folder.File("precious.txt");
    const std::string shared = folder.File("shared");
    const std::string link = shared + "/results.csv";
    test::WriteFile(precious, "precious\r\n");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    test::OpenForReading(folder.Path());
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_TRUE(test::PlantLink(precious, link));
    for (const char setting : {'0', '1'}) {
        SCOPED_TRACE(std::string("fs.protected_symlinks = ") + setting);
        const test::ProtectedSymlinks held(setting);
        if (!held.Problem().empty())
            GTEST_SKIP() << held.Problem();
        RecordingPage fresh;
        test::ShowResults(fresh, std::vector<std::string>{"File OK: /a"});
        fresh.scripted.fileNames.push_back(link);
        EXPECT_FALSE(fresh.Run(PrintToCSV));
        ExpectFailureShape(fresh, "File access denied.\n" + link);
        EXPECT_EQ(ReadFile(precious), "precious\r\n");
        EXPECT_EQ(test::NamesIn(shared), std::set<std::string>{"results.csv"});
        EXPECT_EQ(FilesInFolder().size(), 2u);
    }
}

TEST_F(CsvExport, AFullDeviceEndsInTheErrorReport) {
    SetResults({"File OK: /a"});
    EXPECT_FALSE(Export("/dev/full"));
    ExpectFailureShape(page, "Disk full.\n/dev/full");
}

} // namespace
} // namespace sumbrook
