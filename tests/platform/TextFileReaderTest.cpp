// TTextFileReader: the line rules, bounded memory for long lines, and its failures.
#include "platform/TextFileReader.h"

#include "TextFileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;
using test::IoErrorOf;
using test::TempFolder;

// With SUMBROOK_READER_HELPER set, this program reads that file, prints "line <text>" for each
// line and "error <code> <message>" for a failure, and exits before any test runs: the read
// error test runs it under strace, which makes one of its reads fail.
[[maybe_unused]] const bool helperRan = [] {
    const char* path = std::getenv("SUMBROOK_READER_HELPER");
    if (path == nullptr)
        return false;
    try {
        TTextFileReader reader(path);
        for (std::string line; reader.ReadLine(line);)
            std::printf("line %s\n", line.c_str());
    } catch (const EInOutError& error) {
        std::printf("error %d %s\n", error.ErrorCode(), error.what());
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

std::vector<std::string> readAll(const std::string& path,
                                 std::size_t limit = TTextFileReader::DefaultLineLimit,
                                 std::vector<bool>* cut = nullptr) {
    TTextFileReader reader(path, limit);
    std::vector<std::string> lines;
    for (std::string line; reader.ReadLine(line);) {
        lines.push_back(line);
        if (cut != nullptr)
            cut->push_back(reader.LineWasCut());
    }
    return lines;
}

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Failure reports name the case, not its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class ReaderLines : public testing::TestWithParam<LineCase> {};

TEST_P(ReaderLines, SplitsAsTheRulesSay) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    test::WriteFile(path, GetParam().bytes);
    std::vector<bool> cut;
    EXPECT_EQ(readAll(path, TTextFileReader::DefaultLineLimit, &cut), GetParam().lines);
    EXPECT_EQ(cut, std::vector<bool>(GetParam().lines.size(), false));
}

// Empty lines up to a CR LF whose CR ends one buffer load and whose LF begins the next.
const std::string straddling = std::string(TTextFileReader::BufferSize - 2, '\n') + "a\r\nb\r\n";
std::vector<std::string> straddlingLines() {
    std::vector<std::string> lines(TTextFileReader::BufferSize - 2);
    lines.insert(lines.end(), {"a", "b"});
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReaderLines,
    testing::Values(LineCase{"Lf", "one\ntwo\n", {"one", "two"}},
                    LineCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
                    LineCase{"MixedEnds", "one\ntwo\r\nthree\n", {"one", "two", "three"}},
                    LineCase{"LoneCrDropped", "o\rne\r\ntwo\n", {"one", "two"}},
                    LineCase{"CrsBeforeLfDropped", "one\r\r\n", {"one"}},
                    LineCase{"CrAtEnd", "one\r\ntwo\r", {"one", "two"}},
                    LineCase{"CrAfterFinalTerminatorIsAnEmptyLine", "one\n\r", {"one", ""}},
                    LineCase{"CtrlZMidLine", "one\ntw\x1Ao\nthree\n", {"one", "tw"}},
                    LineCase{"CtrlZAtLineStart", "one\n\x1Atwo\n", {"one"}},
                    LineCase{"CtrlZAlone", "\x1A", {}},
                    LineCase{"FinalTerminatorStartsNoLine", "one\n", {"one"}},
                    LineCase{"NoFinalTerminator", "one\ntwo", {"one", "two"}},
                    LineCase{"EmptyLinesCount", "\n\r\n\n", {"", "", ""}},
                    LineCase{"EmptyFile", "", {}},
                    LineCase{"Utf8BomKept", "\xEF\xBB\xBFone\r\n", {"\xEF\xBB\xBFone"}},
                    LineCase{"NulKept", "o\0ne\n"s, {"o\0ne"s}},
                    LineCase{"CrLfAcrossBuffers", straddling, straddlingLines()}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

struct CutCase {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::vector<std::string> lines;
    std::vector<bool> cut;
};

// Failure reports name the case, not its bytes.
void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class ReaderLimit : public testing::TestWithParam<CutCase> {};

TEST_P(ReaderLimit, KeepsTheLimitAndSaysWhenItCut) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    test::WriteFile(path, GetParam().bytes);
    std::vector<bool> cut;
    EXPECT_EQ(readAll(path, GetParam().limit, &cut), GetParam().lines);
    EXPECT_EQ(cut, GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderLimit,
    testing::Values(CutCase{"Longer", "abcdef\nxy\n", 3, {"abc", "xy"}, {true, false}},
                    CutCase{"AtLimit", "abc\n", 3, {"abc"}, {false}},
                    CutCase{"DroppedCrsDoNotCount", "a\rb\rc\r\n", 3, {"abc"}, {false}},
                    CutCase{"LastLineWithoutEnd", "x\nabcd", 3, {"x", "abc"}, {false, true}},
                    CutCase{"CutBeforeCtrlZ",
                            "abcd\x1A"
                            "ef\n",
                            2,
                            {"ab"},
                            {true}},
                    CutCase{"DefaultLimit",
                            std::string(TTextFileReader::DefaultLineLimit + 1, 'p') + "\n",
                            TTextFileReader::DefaultLineLimit,
                            {std::string(TTextFileReader::DefaultLineLimit, 'p')},
                            {true}}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(TextFileReader, ReadsAHundredMegabyteLineInBoundedMemory) {
    const TempFolder folder;
    const std::string path = folder.File("long.md5");
    {
        const std::string piece(1 << 20, 'x');
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), file), piece.size());
        std::fputs("\r\nnext\r\n", file);
        ASSERT_EQ(std::fclose(file), 0);
    }

    const long before = peakResidentKiB();
    TTextFileReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_TRUE(reader.LineWasCut());
    // Sizes, not the strings: a failure must not print a line of 100 MB.
    EXPECT_EQ(line.size(), TTextFileReader::DefaultLineLimit);
    EXPECT_EQ(line.find_first_not_of('x'), std::string::npos);
    EXPECT_LT(line.capacity(), 2 * TTextFileReader::DefaultLineLimit);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_FALSE(reader.LineWasCut());
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(reader.ReadLine(line));
    // Holding the line would have raised the peak by 100 MB.
    EXPECT_LT(peakResidentKiB() - before, 16 * 1024);
}

TEST(TextFileReader, OpenFailures) {
    const TempFolder folder;
    test::WriteFile(folder.File("file"), "x");
    struct Case {
        std::string path;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {folder.File("missing.md5"), 2, "File not found"},
        {folder.File("missing/list.md5"), 2, "File not found"},
        {folder.File("file/list.md5"), 3, "Invalid filename"},
        {folder.File("a\0b"s), 3, "Invalid filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto error = IoErrorOf([&] { TTextFileReader reader(c.path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->ErrorCode(), c.code);
        EXPECT_STREQ(error->what(), c.message);
    }
}

TEST(TextFileReader, AFolderFailsAsItIsRead) {
    const TempFolder folder;
    std::string line;
    const auto error = IoErrorOf([&] {
        TTextFileReader reader(folder.Path());
        reader.ReadLine(line);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ErrorCode(), 5);
    EXPECT_STREQ(error->what(), "File access denied");
}

std::string ownProgram() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(TextFileReader, AReadErrorAfterSomeLinesIsAnInOutError) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    // The first read delivers the first line and part of the second; the second read fails.
    test::WriteFile(path, "first\r\n" + std::string(TTextFileReader::BufferSize, 'x') + "\r\n");
    const test::CommandResult result =
        test::RunCommand({"strace", "-qq", "-o", "/dev/null", "-P", path, "-e",
                          "inject=read:error=EIO:when=2", ownProgram()},
                         {"SUMBROOK_READER_HELPER=" + path, "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "line first\nerror 5 I/O error 5\n");
}

} // namespace
} // namespace sumbrook
