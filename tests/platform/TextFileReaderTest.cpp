// TTextFileReader: the line rules of every list it is given, bounded memory for long lines and
// long tails, what it refuses to open, and its failures.
#include "platform/TextFileReader.h"

#include "TextFileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;
using test::IoErrorOf;
using test::TempFolder;

// Buffer is one buffer load of the reader; the cases below build on it to put line ends, CRs,
// Ctrl-Zs and surrogate pairs exactly at the edge between one load and the next.
constexpr std::size_t Buffer = TTextFileReader::BufferSize;

// With SUMBROOK_READER_HELPER set, this program reads that file, prints "line <text>" for each
// line and "error <code> <message> at <path>" for a failure, and exits before any test runs: the
// tests of what the reader asks of the system run it under strace.
[[maybe_unused]] const bool helperRan = [] {
    // The variable is read during static initialisation, before gtest starts; when it is absent
    // the lambda returns false and the program runs its tests as usual.
    const char* path = std::getenv("SUMBROOK_READER_HELPER");
    if (path == nullptr)
        return false;
    // Only EInOutError becomes an "error" line, printed after whatever lines were read before the
    // failure; the read-error test depends on that order.
    try {
        TTextFileReader reader(path);
        for (std::string line; reader.ReadLine(line);)
            std::printf("line %s\n", line.c_str());
    } catch (const EInOutError& error) {
        std::printf("error %d %s at %s\n", error.ErrorCode(), error.what(), error.Path().c_str());
    }
    // std::_Exit does not flush stdio buffers, so without this the printed lines would be lost
    // when stdout is a pipe to the parent test.
    std::fflush(stdout);
    std::_Exit(0);
}();

// One entry per line read, in order: cut[i] and malformed[i] describe lines[i].
struct TRead {
    std::vector<std::string> lines;
    std::vector<bool> cut;
    std::vector<bool> malformed;
};

// LineWasCut and LineIsMalformed are asked right after each ReadLine, so each flag is recorded for
// the line just returned; the loop ends at the first ReadLine that returns false.
TRead readAll(TTextFileReader& reader) {
    TRead read;
    for (std::string line; reader.ReadLine(line);) {
        read.lines.push_back(line);
        read.cut.push_back(reader.LineWasCut());
        read.malformed.push_back(reader.LineIsMalformed());
    }
    return read;
}

// Each call gets its own temporary folder and reader, both gone on return, so no case sees the
// file of another; the limit defaults to the reader's own.
TRead readFile(const std::string& bytes, std::size_t limit = TTextFileReader::DefaultLineLimit) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    test::WriteFile(path, bytes);
    TTextFileReader reader(path, limit);
    return readAll(reader);
}

// The text as UTF-16 in the byte order given, after its byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian = false) {
    // The mark comes first: FE FF for big-endian, FF FE for little-endian. Each code unit then
    // becomes two bytes, so u"a" little-endian gives FF FE 61 00, and a character beyond U+FFFF,
    // already two units in the u16string, gives four bytes.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The same text, big-endian.
std::string utf16Be(std::u16string_view text) {
    return utf16(text, true);
}

// A case of clean text: the bytes of the file and the lines expected from them.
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

// Every case here is shorter than the default limit and decodes cleanly, so no line may be
// reported cut or malformed.
TEST_P(ReaderLines, SplitsAsTheRulesSay) {
    const TRead read = readFile(GetParam().bytes);
    EXPECT_EQ(read.lines, GetParam().lines);
    EXPECT_EQ(read.cut, std::vector<bool>(GetParam().lines.size(), false));
    EXPECT_EQ(read.malformed, std::vector<bool>(GetParam().lines.size(), false));
}

// Empty lines up to a CR LF whose CR ends one buffer load and whose LF begins the next.
const std::string straddling = std::string(Buffer - 2, '\n') + "a\r\nb\r\n";
// Buffer - 2 LFs fill offsets 0 to Buffer - 3, 'a' sits at Buffer - 2, the CR at Buffer - 1 and
// the LF at Buffer; that gives Buffer - 2 empty lines, then "a" and "b".
std::vector<std::string> straddlingLines() {
    std::vector<std::string> lines(Buffer - 2);
    lines.insert(lines.end(), {"a", "b"});
    return lines;
}

// Empty lines that fill the first buffer load up to its last `rest` bytes, and the lines read
// from them and what follows.
std::string fillerUpTo(std::size_t rest) {
    // Buffer - rest LFs, so what follows starts at offset Buffer - rest: with rest 2, the first
    // two bytes after the filler are the last two of the first load.
    return std::string(Buffer - rest, '\n');
}
// One empty line for each filler LF, then the lines expected from what follows.
std::vector<std::string> afterFiller(std::size_t rest, const std::vector<std::string>& lines) {
    std::vector<std::string> all(Buffer - rest);
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

// A Ctrl-Z followed by LFs over several buffer loads, with or without text after them.
const std::string longLfTail = "b\x1A" + std::string(3 * Buffer, '\n');
// "b\x1A" and its LF make the first line, the other 3 * Buffer - 1 LFs end that many empty lines,
// and "c" is the last: 3 * Buffer + 1 lines in all.
std::vector<std::string> longLfTailLines() {
    std::vector<std::string> lines(3 * Buffer + 1);
    lines.front() = "b\x1A";
    lines.back() = "c";
    return lines;
}

// An old Mac list whose first LF comes after the part that decides the line end.
const std::string lateLf = [] {
    // Buffer / 2 pairs fill exactly Buffer bytes, so the first LF sits at offset Buffer + 1; the
    // expected lines treat the file as CR-ended and keep that LF inside "b\nc".
    std::string bytes;
    for (std::size_t i = 0; i < Buffer / 2; ++i)
        bytes += "a\r";
    return bytes + "b\nc\r";
}();
std::vector<std::string> lateLfLines() {
    std::vector<std::string> lines(Buffer / 2, "a");
    lines.push_back("b\nc");
    return lines;
}

// From the expected lines: CRs just before a line end or at the end of the file are dropped, CRs
// anywhere else stay, a final LF starts no line, while a CR after it is an empty line of its own.
INSTANTIATE_TEST_SUITE_P(
    Lf, ReaderLines,
    testing::Values(LineCase{"Lf", "one\ntwo\n", {"one", "two"}},
                    LineCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
                    LineCase{"MixedEnds", "one\ntwo\r\nthree\n", {"one", "two", "three"}},
                    LineCase{"CrCrLf", "one\r\r\ntwo\n", {"one", "two"}},
                    LineCase{"CrInTheMiddleKept", "o\rne\r\ntwo\n", {"o\rne", "two"}},
                    LineCase{"CrsBeforeTextKept", "\r\rone\n", {"\r\rone"}},
                    LineCase{"CrAtEnd", "one\r\ntwo\r", {"one", "two"}},
                    LineCase{"CrsAtEnd", "one\r\ntwo\r\r\r", {"one", "two"}},
                    LineCase{"CrAfterFinalTerminatorIsAnEmptyLine", "one\n\r", {"one", ""}},
                    LineCase{"FinalTerminatorStartsNoLine", "one\n", {"one"}},
                    LineCase{"NoFinalTerminator", "one\ntwo", {"one", "two"}},
                    LineCase{"EmptyLinesCount", "\n\r\n\n", {"", "", ""}},
                    LineCase{"EmptyFile", "", {}},
                    LineCase{"NulAfterTheFirstLineKept", "one\nt\0wo\n"s, {"one", "t\0wo"s}},
                    LineCase{"CrLfAcrossBuffers", straddling, straddlingLines()},
                    LineCase{"CrsAcrossBuffersBeforeTextKept", fillerUpTo(2) + "\r\rx\n",
                             afterFiller(2, {"\r\rx"})}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// From the expected lines: a Ctrl-Z is dropped as the end mark only when nothing but line ends and
// further Ctrl-Zs follows it; with any text after it, it stays in its line, even across buffer
// loads.
INSTANTIATE_TEST_SUITE_P(
    CtrlZ, ReaderLines,
    testing::Values(LineCase{"InAName", "one\ntw\x1Ao\nthree\n", {"one", "tw\x1Ao", "three"}},
                    LineCase{"AtLineStart", "one\n\x1Atwo\n", {"one", "\x1Atwo"}},
                    LineCase{"RunInAName",
                             "a\x1A\x1A\x1A"
                             "b\n",
                             {"a\x1A\x1A\x1A"
                              "b"}},
                    LineCase{"MarkAlone", "\x1A", {}},
                    LineCase{"MarkOnItsOwnLine", "one\r\n\x1A", {"one"}},
                    LineCase{"MarkAfterText", "one\r\ntwo\x1A", {"one", "two"}},
                    LineCase{"MarkAfterCr", "one\r\ntwo\r\x1A", {"one", "two"}},
                    LineCase{"MarkThenCrLf", "one\r\n\x1A\r\n", {"one"}},
                    LineCase{"SeveralMarks", "one\r\n\x1A\x1A\r\n\x1A\n\r", {"one"}},
                    LineCase{"LfsThenText", "one\x1A\n\nx", {"one\x1A", "", "x"}},
                    LineCase{"NulIsNoEndInLfLists", "one\n\x1A\0"s, {"one", "\x1A\0"s}},
                    LineCase{"EndsBufferTextFollows", fillerUpTo(2) + "b\x1A\r\nc\n",
                             afterFiller(2, {"b\x1A", "c"})},
                    LineCase{"EndsBufferMarkFollows", fillerUpTo(2) + "b\x1A\r\n\x1A\n",
                             afterFiller(2, {"b"})},
                    LineCase{"EndsBufferAndFile", fillerUpTo(2) + "b\x1A", afterFiller(2, {"b"})},
                    LineCase{"LongLfTailThenText", longLfTail + "c", longLfTailLines()},
                    LineCase{"LongLfTailIsMark", longLfTail, {"b"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// CR-only and NUL-ended lists: in a NUL-ended list LF and CR are plain text, so "c\r" keeps its
// CR, and a Ctrl-Z with text after it is a line of its own.
INSTANTIATE_TEST_SUITE_P(
    OtherEnds, ReaderLines,
    testing::Values(LineCase{"CrOnly", "one\rtwo\r", {"one", "two"}},
                    LineCase{"CrOnlyEmptyLines", "one\r\rtwo", {"one", "", "two"}},
                    LineCase{"CrOnlyMark", "one\rtwo\r\x1A", {"one", "two"}},
                    LineCase{"CrOnlyLfBeyondTheStartIsText", lateLf, lateLfLines()},
                    LineCase{"Nul", "one\0two\0"s, {"one", "two"}},
                    LineCase{"NulKeepsLfAndCr", "one\0a\nb\0c\r\0"s, {"one", "a\nb", "c\r"}},
                    LineCase{"NulWithoutFinalEnd", "one\0two"s, {"one", "two"}},
                    LineCase{"NulMarkFollowedByNuls", "one\0\x1A\0\0"s, {"one"}},
                    LineCase{"NulCtrlZThenText", "one\0\x1A\0x\0"s, {"one", "\x1A", "x"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The UTF-8 mark is skipped only as the first three bytes; elsewhere, or incomplete, it is text of
// the line.
INSTANTIATE_TEST_SUITE_P(
    Bom, ReaderLines,
    testing::Values(LineCase{"Utf8Skipped", "\xEF\xBB\xBFone\r\n", {"one"}},
                    LineCase{"Utf8Alone", "\xEF\xBB\xBF", {}},
                    LineCase{
                        "Utf8OnlyAtTheStart", "one\n\xEF\xBB\xBFtwo\n", {"one", "\xEF\xBB\xBFtwo"}},
                    LineCase{"Utf8Incomplete", "\xEF\xBBx\n", {"\xEF\xBBx"}},
                    LineCase{"Utf8ThenNulList", "\xEF\xBB\xBFone\0two\0"s, {"one", "two"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The same in UTF-16: empty lines up to the last `rest` units of the first buffer load.
std::u16string utf16FillerUpTo(std::size_t rest) {
    // Buffer / 2 - rest LF units, the counterpart of fillerUpTo for two-byte units.
    return std::u16string(Buffer / 2 - rest, u'\n');
}
// afterFiller(Buffer / 2 + rest) makes Buffer - (Buffer / 2 + rest) = Buffer / 2 - rest empty
// lines, one for each LF unit of utf16FillerUpTo(rest).
std::vector<std::string> afterUtf16Filler(std::size_t rest, const std::vector<std::string>& lines) {
    return afterFiller(Buffer / 2 + rest, lines);
}

// Lines come back as UTF-8: U+00FC becomes C3 BC and the surrogate pair of U+1D11E becomes F0 9D
// 84 9E. A 0x1A or 0x0A byte inside another unit, as in U+011A or U+010A, is neither a Ctrl-Z nor
// an LF, since the rules apply to whole units.
INSTANTIATE_TEST_SUITE_P(
    Utf16, ReaderLines,
    testing::Values(
        LineCase{"Le",
                 utf16(u"one \u00FC\r\n\U0001D11Etwo\r\n"),
                 {"one \xC3\xBC", "\xF0\x9D\x84\x9Etwo"}},
        LineCase{"Be",
                 utf16Be(u"one \u00FC\r\n\U0001D11Etwo\r\n"),
                 {"one \xC3\xBC", "\xF0\x9D\x84\x9Etwo"}},
        LineCase{"ThreeByteCharacter", utf16(u"\u20AC 1\n"), {"\xE2\x82\xAC 1"}},
        LineCase{"BomAlone", utf16(u""), {}},
        LineCase{"Mark", utf16(u"one\r\ntwo\r\n\x1A"), {"one", "two"}},
        LineCase{"MarkThenCrLf", utf16Be(u"one\r\n\x1A\r\n\x1A"), {"one"}},
        LineCase{"CtrlZInAName",
                 utf16(u"a\x1A"
                       u"b\r\nc\r\n"),
                 {"a\x1A"
                  "b",
                  "c"}},
        LineCase{"CtrlZByteOfAnotherCharacter",
                 utf16(u"\u011A\r\n\u1A00"),
                 {"\xC4\x9A", "\xE1\xA8\x80"}},
        LineCase{"LfByteOfAnotherCharacter",
                 utf16(u"a\u010Ab\r\n"),
                 {"a\xC4\x8A"
                  "b"}},
        LineCase{"CrOnly", utf16Be(u"one\rtwo\r"), {"one", "two"}},
        LineCase{"Nul", utf16(u"one\0a\nb\0"s), {"one", "a\nb"}},
        LineCase{"CtrlZEndsBufferTextFollows", utf16(utf16FillerUpTo(2) + u"b\x1A\r\nc\r\n"),
                 afterUtf16Filler(2, {"b\x1A", "c"})},
        LineCase{"CtrlZEndsBufferMarkFollows", utf16Be(utf16FillerUpTo(2) + u"b\x1A\r\n\x1A"),
                 afterUtf16Filler(2, {"b"})},
        LineCase{"SurrogatePairAcrossBuffers", utf16(utf16FillerUpTo(1) + u"\U0001D11E\r\n"),
                 afterUtf16Filler(1, {"\xF0\x9D\x84\x9E"})},
        LineCase{"ReplacementCharacterOfTheFileIsText", utf16(u"\uFFFD\n"), {"\xEF\xBF\xBD"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Like LineCase, with one expected flag per line and a limit that only the last case changes.
struct MalformedCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<bool> malformed;
    std::size_t limit = TTextFileReader::DefaultLineLimit;
};

// Failure reports name the case, not its bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

class ReaderMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ReaderMalformed, MarksTheLinesOfUnitsThatAreNoCharacter) {
    const TRead read = readFile(GetParam().bytes, GetParam().limit);
    EXPECT_EQ(read.lines, GetParam().lines);
    EXPECT_EQ(read.malformed, GetParam().malformed);
}

// From the expected lines: a lone surrogate or a final odd byte becomes U+FFFD (EF BF BD) and
// marks its line malformed, while a U+FFFD present in the file is plain text; a bad unit beyond
// the limit of 2 still marks the line although its text is cut away.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderMalformed,
    testing::Values(
        MalformedCase{
            "LoneHighSurrogate", utf16(u"a\xD800\r\nb\r\n"), {"a\xEF\xBF\xBD", "b"}, {true, false}},
        MalformedCase{"LoneLowSurrogate",
                      utf16Be(u"a\r\n\xDC00"
                              u"b\r\n"),
                      {"a", "\xEF\xBF\xBD"
                            "b"},
                      {false, true}},
        MalformedCase{"HighSurrogateBeforeText", utf16(u"\xD800x\r\n"), {"\xEF\xBF\xBDx"}, {true}},
        MalformedCase{
            "HighSurrogateAtTheEnd", utf16(u"ok\nx\xD800"), {"ok", "x\xEF\xBF\xBD"}, {false, true}},
        MalformedCase{
            "FinalOddByte", utf16(u"ok\nab") + "c", {"ok", "ab\xEF\xBF\xBD"}, {false, true}},
        MalformedCase{"CtrlZBeforeAFinalOddByteIsNoMark",
                      utf16(u"ok\x1A\r\n") + "c",
                      {"ok\x1A", "\xEF\xBF\xBD"},
                      {false, true}},
        MalformedCase{
            "BeyondTheLimit", utf16(u"abcd\xDC00\nok\n"), {"ab", "ok"}, {true, false}, 2}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// The limit given to the reader and, per line, whether it is expected to be cut.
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
    const TRead read = readFile(GetParam().bytes, GetParam().limit);
    EXPECT_EQ(read.lines, GetParam().lines);
    EXPECT_EQ(read.cut, GetParam().cut);
}

// The limit counts bytes of the kept line: kept CRs count, dropped CRs do not, and UTF-16 is
// counted after decoding, so a limit of 3 cuts "üü" inside its second character, giving C3 BC C3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderLimit,
    testing::Values(
        CutCase{"Longer", "abcdef\nxy\n", 3, {"abc", "xy"}, {true, false}},
        CutCase{"AtLimit", "abc\n", 3, {"abc"}, {false}},
        CutCase{"KeptCrsCount", "a\rb\rc\r\n", 3, {"a\rb"}, {true}},
        CutCase{"DroppedCrsDoNotCount", "abc\r\r\r\n", 3, {"abc"}, {false}},
        CutCase{"DroppedCrsAtTheEndDoNotCount", "x\nabc\r\r", 3, {"x", "abc"}, {false, false}},
        CutCase{"CrsBeyondTheLimitBeforeText", "ab\r\rc\n", 3, {"ab\r"}, {true}},
        CutCase{"CrsAcrossBuffersCount", fillerUpTo(2) + "\r\rx\n", 1, afterFiller(2, {"\r"}),
                [] {
                    // The Buffer - 2 filler lines are whole; only the last one, "\r\rx" cut to one
                    // byte, is cut.
                    std::vector<bool> cut(Buffer - 2, false);
                    cut.push_back(true);
                    return cut;
                }()},
        CutCase{"LastLineWithoutEnd", "x\nabcd", 3, {"x", "abc"}, {false, true}},
        CutCase{"CutBeforeMark", "abcd\x1A\r\n", 2, {"ab"}, {true}},
        CutCase{"NulList", "abcd\0ab\0"s, 3, {"abc", "ab"}, {true, false}},
        CutCase{"Utf16CountsDecodedBytes",
                utf16(u"\u00FC\u00FC\n\u00FC\n"),
                3,
                {"\xC3\xBC\xC3", "\xC3\xBC"},
                {true, false}},
        CutCase{"DefaultLimit",
                std::string(TTextFileReader::DefaultLineLimit + 1, 'p') + "\n",
                TTextFileReader::DefaultLineLimit,
                {std::string(TTextFileReader::DefaultLineLimit, 'p')},
                {true}}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// ru_maxrss is a peak in KiB on Linux and never falls, so the difference between two calls bounds
// how much the code in between grew memory.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes bytes, then `count` times `piece`, then end: a file of any size in bounded memory.
void writeLarge(const std::string& path, const std::string& start, char piece, std::size_t count,
                const std::string& end) {
    // ASSERT_* in a void helper returns only from the helper; the calling test goes on and fails
    // later on what it reads.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(start.data(), 1, start.size(), file), start.size());
    // One piece of 1 MiB, written as many times as needed, keeps the writer's own memory bounded
    // whatever count is.
    const std::string pieces(1 << 20, piece);
    for (std::size_t left = count; left > 0;) {
        const std::size_t some = std::min(left, pieces.size());
        ASSERT_EQ(std::fwrite(pieces.data(), 1, some, file), some);
        left -= some;
    }
    ASSERT_EQ(std::fwrite(end.data(), 1, end.size(), file), end.size());
    ASSERT_EQ(std::fclose(file), 0);
}

TEST(TextFileReader, ReadsAHundredMegabyteLineInBoundedMemory) {
    const TempFolder folder;
    const std::string path = folder.File("long.md5");
    // 100 << 20 is 104,857,600 bytes of 'x' in a single line, then a short second line.
    writeLarge(path, "", 'x', 100 << 20, "\r\nnext\r\n");

    const long before = peakResidentKiB();
    TTextFileReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_TRUE(reader.LineWasCut());
    // Sizes, not the strings: a failure must not print a line of 100 MB.
    EXPECT_EQ(line.size(), TTextFileReader::DefaultLineLimit);
    EXPECT_EQ(line.find_first_not_of('x'), std::string::npos);
    // The capacity bound shows the string never grew towards the whole line before being cut.
    EXPECT_LT(line.capacity(), 2 * TTextFileReader::DefaultLineLimit);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_FALSE(reader.LineWasCut());
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(reader.ReadLine(line));
    // Holding the line would have raised the peak by 100 MB.
    EXPECT_LT(peakResidentKiB() - before, 16 * 1024);
}

TEST(TextFileReader, LooksPastACtrlZInBoundedMemory) {
    const TempFolder folder;
    const std::string path = folder.File("tail.md5");
    // A Ctrl-Z is the end mark only if nothing but line ends follows it; here 100 MB of LFs do,
    // and then a last line.
    writeLarge(path, "a\x1A\n", '\n', 100 << 20, "x\n");

    // 16 * 1024 KiB is 16 MiB, far below the 100 MB the tail would take if held.
    const long before = peakResidentKiB();
    TTextFileReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "a\x1A");
    // Holding the tail would have raised the peak by 100 MB.
    EXPECT_LT(peakResidentKiB() - before, 16 * 1024);
}

// readlink does not add a terminating NUL, so the string is built from the returned length; on
// failure the result is empty.
std::string ownProgram() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(TextFileReader, LooksPastARunOfCtrlZsOnce) {
    const TempFolder folder;
    const std::string path = folder.File("run.md5");
    const std::string trace = folder.File("trace");
    // Every Ctrl-Z of the run asks whether only line ends follow it; the first answer serves
    // them all, so the file is read ahead about once, not once for each of them.
    writeLarge(path, "a", '\x1A', 3 * Buffer, "x\n");
    // -P keeps only the calls on the list and trace=pread64 only those reads, one per line of the
    // trace file; detect_leaks=0 switches off LeakSanitizer, which does not work under ptrace.
    const test::CommandResult result = test::RunCommand(
        {"strace", "-qq", "-o", trace, "-P", path, "-e", "trace=pread64", ownProgram()},
        {"SUMBROOK_READER_HELPER=" + path, "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Text follows the run, so no Ctrl-Z is the mark: the line is "a" and its Ctrl-Zs, cut to
    // DefaultLineLimit bytes in all.
    EXPECT_EQ(result.out,
              "line a" + std::string(TTextFileReader::DefaultLineLimit - 1, '\x1A') + "\n");
    const std::string calls = test::ReadFile(trace);
    const auto reads = std::count(calls.begin(), calls.end(), '\n');
    // The start, and the file once over: a few loads of the buffer's size.
    EXPECT_LE(reads, 10) << calls;
}

// A missing parent folder fails like a missing file, a path through a regular file and a path with
// a NUL in it are invalid names, and Path() gives back the path exactly as passed, NUL included.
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
        EXPECT_EQ(error->Path(), c.path);
    }
}

// What opening path as a list did in a child: 0 refused as no regular file with the message
// naming the path, 1 refused with another message, 2 opened, 3 failed otherwise.
int refusal(const std::string& path) {
    // The open runs in a child process, so nothing it does to a FIFO, a device or a socket can
    // reach the test process itself.
    return test::RunInChild(
        [&] {
            try {
                TTextFileReader reader(path);
            } catch (const ENotRegularFile& error) {
                return error.what() == "Not a regular file: " + path ? 0 : 1;
            } catch (...) {
                return 3;
            }
            return 2;
        },
        10);
}

// Each of /dev/zero, a FIFO, the folder, a link to /dev/zero and a Unix socket must be refused
// with ENotRegularFile naming the path.
TEST(TextFileReader, RefusesWhatIsNoRegularFileBeforeReadingIt) {
    const TempFolder folder;
    const std::string fifo = folder.File("fifo.md5");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer holds the FIFO open with a line in it: a reader that read it would take the line
    // or, with nothing left, wait.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "x\n", 2), 2);
    const std::string link = folder.File("zero.md5");
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    const std::string socketPath = folder.File("socket.md5");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strcpy needs the path and its NUL to fit sun_path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket file at socketPath, which is what the reader is then given.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const std::string& path : {"/dev/zero"s, fifo, folder.Path(), link, socketPath}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(refusal(path), 0);
    }
    char line[3] = {};
    // Reading the line back shows no refused open took it out of the FIFO.
    EXPECT_EQ(::read(writer, line, sizeof line), 2);
    EXPECT_STREQ(line, "x\n");
    ::close(writer);
    ::close(listening);

    // A link to a list is read as the list.
    test::WriteFile(folder.File("list.md5"), "one\n");
    // The target is relative, so it is resolved in the link's own folder.
    ASSERT_EQ(::symlink("list.md5", folder.File("link.md5").c_str()), 0);
    TTextFileReader reader(folder.File("link.md5"));
    EXPECT_EQ(readAll(reader).lines, std::vector<std::string>{"one"});
}

// From the cases: NUL bytes are looked for in the first 4096 bytes after a UTF-8 mark, and in
// UTF-16 after decoding, so 2048 "ü" decode to 4096 bytes and push the NUL beyond the part looked
// at, as in NulAfterIt.
TEST(TextFileReader, StartHoldsNul) {
    struct Case {
        const char* name;
        std::string bytes;
        bool holdsNul;
    };
    const Case cases[] = {
        {"List", "0123456789abcdef0123456789abcdef *one\r\n", false},
        {"Picture", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, true},
        {"NulList", "one\0two\0"s, true},
        {"NulInTheLastByteLookedAt", std::string(4095, 'a') + '\0', true},
        {"NulAfterIt", std::string(4096, 'a') + '\0', false},
        {"CountedAfterTheBom", "\xEF\xBB\xBF" + std::string(4095, 'a') + '\0', true},
        {"Utf16TextIsNoNul", utf16(u"one\r\n"), false},
        {"Utf16Nul", utf16(u"one\0"s), true},
        {"Utf16CountedDecoded", utf16(std::u16string(2048, u'\u00FC') + u'\0'), false},
        {"Empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        test::WriteFile(folder.File("file"), c.bytes);
        const TTextFileReader reader(folder.File("file"));
        EXPECT_EQ(reader.StartHoldsNul(), c.holdsNul);
    }
}

// A limit of 10 and files touching CR LF, Ctrl-Z, the UTF-8 mark, big-endian UTF-16 with a lone
// surrogate, NUL and CR-only lists and a buffer edge; Rewind must restore every flag as well as
// the lines.
TEST(TextFileReader, RewindReadsTheSameLinesAgain) {
    const std::string files[] = {
        "one\r\ntwo\x1A\r\n",
        "\xEF\xBB\xBFone\ntw\x1Ao\n",
        utf16Be(u"one\r\n\xD800two\r\n\x1A"),
        "one\0two\0\x1A"s,
        "one\rtwo\r",
        fillerUpTo(2) + "b\x1A\r\nc\n",
    };
    for (const std::string& bytes : files) {
        // Only the first 20 bytes are traced, since some files span a whole buffer load.
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
        const TempFolder folder;
        test::WriteFile(folder.File("list.md5"), bytes);
        TTextFileReader reader(folder.File("list.md5"), 10);
        const TRead first = readAll(reader);
        ASSERT_GE(first.lines.size(), 2u);
        reader.Rewind();
        const TRead again = readAll(reader);
        EXPECT_EQ(again.lines, first.lines);
        EXPECT_EQ(again.cut, first.cut);
        EXPECT_EQ(again.malformed, first.malformed);
        // Halfway through, too.
        reader.Rewind();
        std::string line;
        ASSERT_TRUE(reader.ReadLine(line));
        reader.Rewind();
        EXPECT_EQ(readAll(reader).lines, first.lines);
    }
}

TEST(TextFileReader, AReadErrorAfterSomeLinesIsAnInOutError) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    // The first read delivers the first line and part of the second; the second read fails.
    test::WriteFile(path, "first\r\n" + std::string(Buffer, 'x') + "\r\n");
    // strace makes the second read of the list fail with EIO, 5 on Linux, and prints its trace to
    // /dev/null.
    const test::CommandResult result =
        test::RunCommand({"strace", "-qq", "-o", "/dev/null", "-P", path, "-e",
                          "inject=read:error=EIO:when=2", ownProgram()},
                         {"SUMBROOK_READER_HELPER=" + path, "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The part of the second line read before the failure is never printed: the error comes before
    // that line is complete.
    EXPECT_EQ(result.out, "line first\nerror 5 I/O error 5 at " + path + "\n");
}

} // namespace
} // namespace sumbrook
