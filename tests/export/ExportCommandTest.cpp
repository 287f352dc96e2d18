// sumbrook-bench export: a real list verified, then exported to CSV or to a workbook file.
#include "ExportTestSupport.h"

#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TempFolder;
using test::WriteFile;

class ExportCommand : public testing::Test {
protected:
    // A list of two files, the second changed afterwards, and an entry for a missing file.
    std::string MakeList() {
        WriteFile(folder.File("a.txt"), "alpha");
        WriteFile(folder.File("b,=c.txt"), "beta");
        const std::string list = folder.File("list.md5");
        const test::CommandResult made =
            RunCommand({SUMBROOK_BENCH, "create", list, folder.Path(), "a.txt", "b,=c.txt"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        WriteFile(folder.File("b,=c.txt"), "changed");
        // Appends a line in the list's own form (hash, space, asterisk, path, CRLF) for a file
        // that was never created.
        WriteFile(list, ReadFile(list) + "0123456789ABCDEF0123456789ABCDEF *" +
                            folder.File("gone.txt") + "\r\n");
        return list;
    }

    TempFolder folder;
};

TEST_F(ExportCommand, VerifiesTheListAndWritesTheCsvFile) {
    const std::string out = folder.File("out.csv");
    const test::CommandResult run = RunCommand({SUMBROOK_BENCH, "export", MakeList(), "csv", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("export csv of 3 result lines took "), std::string::npos) << run.out;
    // Each CSV line is index, status, path with CRLF endings. The path holding a comma is quoted;
    // the others are not.
    EXPECT_EQ(ReadFile(out), "0,File OK," + folder.File("a.txt") + "\r\n" +
                                 "1,ERROR - File Changed!,\"" + folder.File("b,=c.txt") + "\"\r\n" +
                                 "2,ERROR - Missing File!," + folder.File("gone.txt") + "\r\n");
}

TEST_F(ExportCommand, VerifiesTheListAndWritesTheWorkbookTheServerIsHanded) {
    const std::string out = folder.File("out.xlsx");
    const test::CommandResult run =
        RunCommand({SUMBROOK_BENCH, "export", MakeList(), "xlsx", out},
                   {"XDG_DATA_HOME=" + folder.Path(), "XDG_DATA_DIRS=" + folder.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("export xlsx of 3 result lines took "), std::string::npos) << run.out;
    const QJsonObject book = test::ReadWorkbook(out);
    EXPECT_EQ(book["title"].toString(), "Checksums");
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_EQ(cells["D1"].toObject()["value"].toString(), "Number of Files = 3");
    EXPECT_EQ(cells["A3"].toObject()["value"].toString(), "ERROR - File Changed!");
    EXPECT_EQ(cells["B3"].toObject()["value"].toString(),
              QString::fromStdString(folder.File("b,=c.txt")));
    // Row 4 holds the missing-file error, whose status cell is filled red.
    EXPECT_EQ(cells["A4"].toObject()["fill"].toString(), "FFFF0000");
}

TEST_F(ExportCommand, ExportsMadeUpLinesAndReportsFailures) {
    const std::string out = folder.File("many.csv");
    const test::CommandResult run =
        RunCommand({SUMBROOK_BENCH, "export", "--lines", "1000", "csv", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("peak resident size "), std::string::npos);
    const std::string bytes = ReadFile(out);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1000);
    // Searching backwards from size minus 2 skips the last line's own newline and finds the one
    // before it, leaving only the final line.
    const std::string last = bytes.substr(bytes.rfind('\n', bytes.size() - 2) + 1);
    EXPECT_EQ(last.rfind("999,ERROR - File Changed!,/", 0), 0u) << last;

    const std::string missing = folder.File("no/such/dir");
    const test::CommandResult failed =
        RunCommand({SUMBROOK_BENCH, "export", "--lines", "3", "csv", missing});
    // An output path in a missing folder exits with 1. The message and the path go to standard
    // error, one per line.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "File not found.\n" + missing + "\n");
    // An export command that cannot be parsed exits with 2.
    EXPECT_EQ(RunCommand({SUMBROOK_BENCH, "export", "x"}).exitCode, 2);
}

} // namespace
} // namespace sumbrook
