// The list format: header lines, entry lines, and how a read line is taken apart.
#include "lists/ListFormat.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;

// The same 32 hex digits in both cases; EntryLine is given the upper form here, while md5sum
// writes the lower one.
const std::string hexUpper = "0123456789ABCDEF0123456789ABCDEF";
const std::string hexLower = "0123456789abcdef0123456789abcdef";

TEST(ListFormat, HeaderLinesOneTwoAndFourAreFixedAndShort) {
    // Indexing up to lines[3] requires HeaderLines to give at least four lines; the third holds a
    // time and is tested on its own below.
    const auto lines = HeaderLines();
    EXPECT_EQ(lines[0], "# MD5 checksum created by Quillet");
    EXPECT_EQ(lines[1], "# "s + SUMBROOK_MAKER_HOST);
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(lines[2].starts_with("# Generated "));
    for (const std::string& line : lines)
        EXPECT_LT(line.size(), PathColumn) << line;
}

// name labels the case in test names and failure reports, locale is handed to QLocale, and line is
// the whole expected header line.
struct GeneratedCase {
    const char* name;
    const char* locale;
    QDateTime when;
    std::string line;
};

// Failure reports name the case, not its bytes.
void PrintTo(const GeneratedCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderLine3Form : public testing::TestWithParam<GeneratedCase> {};

// HeaderLine3 takes a clock function and a locale; this clock always returns the case's moment, so
// the whole line is fixed.
TEST_P(HeaderLine3Form, IsRegionalUnder35CharactersElseIso) {
    const QDateTime when = GetParam().when;
    const std::string line = HeaderLine3([&] { return when; }, QLocale(GetParam().locale));
    EXPECT_EQ(line, GetParam().line);
    EXPECT_LT(line.size(), PathColumn);
}

// Day 5 and month 3 differ, so each expected line shows the locale's order: en_US gives 3/5/24,
// de_DE 05.03.24.
const QDate march5(2024, 3, 5);

// Worked cases: en_US at 21:07:02 gives "9:07:02 PM" and at 0:05:09 gives "12:05:09 AM";
// ks_Deva_IN puts "AM" before the time; ko_KR and sq_AL fall back to the ISO form "2024-03-05
// 21:07:02". The last argument names each instance after its case, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Regions, HeaderLine3Form,
    testing::Values(GeneratedCase{"UsMorning", "en_US", QDateTime(march5, QTime(9, 7, 2)),
                                  "# Generated 3/5/24 9:07:02 AM"},
                    GeneratedCase{"UsEvening", "en_US", QDateTime(march5, QTime(21, 7, 2)),
                                  "# Generated 3/5/24 9:07:02 PM"},
                    GeneratedCase{"UsMidnightIsTwelve", "en_US", QDateTime(march5, QTime(0, 5, 9)),
                                  "# Generated 3/5/24 12:05:09 AM"},
                    GeneratedCase{"GermanLeadingZero", "de_DE", QDateTime(march5, QTime(9, 7, 2)),
                                  "# Generated 05.03.24 09:07:02"},
                    GeneratedCase{"FinnishSeparator", "fi_FI", QDateTime(march5, QTime(9, 7, 2)),
                                  "# Generated 5.3.2024 9.07.02"},
                    GeneratedCase{"BritishLongest", "en_GB", QDateTime(march5, QTime(21, 7, 2)),
                                  "# Generated 05/03/2024 21:07:02"},
                    GeneratedCase{"DesignatorFirst", "ks_Deva_IN",
                                  QDateTime(march5, QTime(9, 7, 2)),
                                  "# Generated 5/3/24 AM 9:07:02"},
                    GeneratedCase{"KoreanTooLongIsIso", "ko_KR", QDateTime(march5, QTime(21, 7, 2)),
                                  "# Generated 2024-03-05 21:07:02"},
                    GeneratedCase{"LongDesignatorIsIso", "sq_AL",
                                  QDateTime(march5, QTime(21, 7, 2)),
                                  "# Generated 2024-03-05 21:07:02"}),
    [](const testing::TestParamInfo<GeneratedCase>& info) { return info.param.name; });

TEST(ListFormat, HeaderLine3ReadsTheDateFirstAndTheTimeAfterwards) {
    const std::vector<QDateTime> readings = {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)),
                                             QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0))};
    std::size_t calls = 0;
    // The clock is read once for the date and once more for the time: 23:59:59 on 31 December
    // 2024, then midnight on 1 January 2025, give the first reading's date with the second
    // reading's time. readings.at would throw on a third call.
    const std::string line = HeaderLine3([&] { return readings.at(calls++); }, QLocale("de_DE"));
    EXPECT_EQ(line, "# Generated 31.12.24 00:00:00");
    EXPECT_EQ(calls, 2u);
}

TEST(ListFormat, EntryLinesAreDigestSpaceAsteriskPathOrGnuEscapedForLineBreaks) {
    EXPECT_EQ(EntryLine(hexUpper, "/data/a b.jpg"), hexUpper + " */data/a b.jpg");
    // Backslashes and Ctrl-Z alone stay as they are; with a line break the whole path is escaped.
    EXPECT_EQ(EntryLine(hexUpper, "/d/a\\b\x1A"), hexUpper + " */d/a\\b\x1A");
    // Trace: the backslash in "/d\/a" is doubled, the line feed becomes "\n", the carriage return
    // "\r", and one backslash goes before the digest.
    EXPECT_EQ(EntryLine(hexUpper, "/d\\/a\nb\rc"), "\\" + hexUpper + " */d\\\\/a\\nb\\rc");
    // Each of the three paths, escaped or not, must come back from ParseEntry unchanged, with the
    // digest as given.
    for (const std::string& path : {"/data/a b.jpg"s, "/d/a\\b\x1A"s, "/d\\/a\nb\rc"s}) {
        const std::optional<TListEntry> entry = ParseEntry(EntryLine(hexUpper, path));
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->name, path);
        EXPECT_EQ(entry->digest, hexUpper);
    }
}

// One line taken apart on its own: what it is, and for an entry its digest, name and shown name.
struct LineCase {
    const char* name;
    std::string line;
    TListLine::TKind kind;
    std::string digest = {};
    std::string path = {};
    std::string shown = {}; // the name unless given
    // Expected true only where the line looks like a digest of the wrong length or another
    // algorithm, as in the Digits31, Sha1 and Sha256 cases.
    bool notMd5 = false;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr auto Nothing = TListLine::TKind::Nothing;
constexpr auto Entry = TListLine::TKind::Entry;
constexpr auto Unrecognised = TListLine::TKind::Unrecognised;

class LineForms : public testing::TestWithParam<LineCase> {};

TEST_P(LineForms, GiveTheEntryTheyHold) {
    const LineCase& c = GetParam();
    // A new parser for each line, so no earlier line can change how this one is read.
    TListParser parser;
    const TListLine parsed = parser.Parse(c.line);
    ASSERT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.notMd5, c.notMd5);
    if (c.kind != Entry)
        return;
    EXPECT_EQ(parsed.entry.digest, c.digest);
    EXPECT_EQ(parsed.entry.name, c.path);
    EXPECT_EQ(parsed.entry.shown, c.shown.empty() ? c.path : c.shown);
    // Only hashdeep lines carry a size, so every entry here must leave it unset.
    EXPECT_FALSE(parsed.entry.size);
}

// Traces: in "GnuTextNameWithLeadingSpace" two spaces mark text mode and the third belongs to the
// name " a"; in "GnuBinaryNameWithLeadingStar" " *" marks binary and the second star is the
// name's; in "Tag" the name runs to the last ") = ", giving "a) = b"; "NameKeepsItsBytes" shows
// the carriage return as "\r" but keeps 0xFF and Ctrl-Z as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineForms,
    testing::Values(
        LineCase{"Empty", "", Nothing}, LineCase{"Blanks", " \t ", Nothing},
        LineCase{"Comment", "# MD5 checksum created by Quillet", Nothing},
        LineCase{"IndentedComment", "  # note", Nothing},
        LineCase{"Semicolon", "; generated by an SFV tool", Nothing},
        LineCase{"Ours", hexUpper + " */a/b", Entry, hexUpper, "/a/b"},
        LineCase{"GnuText", hexLower + "  a b", Entry, hexLower, "a b"},
        LineCase{"GnuTextNameWithLeadingSpace", hexLower + "   a", Entry, hexLower, " a"},
        LineCase{"GnuBinaryNameWithLeadingStar", hexLower + " **a", Entry, hexLower, "*a"},
        LineCase{"GnuTextNameWithLeadingStar", hexLower + "  *a", Entry, hexLower, "*a"},
        LineCase{"OneSpace", hexLower + " IMG_1.JPG", Entry, hexLower, "IMG_1.JPG"},
        LineCase{"Tab", hexLower + "\tsub/a", Entry, hexLower, "sub/a"},
        LineCase{"TabBinary", hexLower + "\t*a", Entry, hexLower, "a"},
        LineCase{"LeadingBlanks", " \t" + hexUpper + " *a", Entry, hexUpper, "a"},
        LineCase{"NameKeepsItsBytes", hexUpper + " * a\rb \xff\x1A ", Entry, hexUpper,
                 " a\rb \xff\x1A ", " a\\rb \xff\x1A "},
        LineCase{"Tag", "MD5 (a) = b) = " + hexLower, Entry, hexLower, "a) = b"},
        LineCase{"OpenSsl", "MD5(x (1).jpg)= " + hexLower, Entry, hexLower, "x (1).jpg"},
        LineCase{"TagPadded", "MD5   (a) = " + hexLower, Entry, hexLower, "a"},
        LineCase{"TagLowerCase", "md5 (a) = " + hexLower, Entry, hexLower, "a"},
        LineCase{"Escaped", "\\" + hexLower + "  a\\\\b\\nc\\rd", Entry, hexLower, "a\\b\nc\rd",
                 "a\\\\b\\nc\\rd"},
        LineCase{"EscapedTag", "\\MD5 (a\\nb) = " + hexLower, Entry, hexLower, "a\nb", "a\\nb"},
        LineCase{"UnknownEscape", "\\" + hexLower + "  a\\tb", Unrecognised},
        LineCase{"TrailingEscape", "\\" + hexLower + "  a\\", Unrecognised},
        LineCase{"DigestAlone", hexLower, Unrecognised},
        LineCase{"DigestAndSpace", hexLower + " ", Unrecognised},
        LineCase{"DigestAndStar", hexLower + " *", Unrecognised},
        LineCase{"Digits31", hexLower.substr(1) + " *a", Unrecognised, "", "", "", true},
        LineCase{"Digits33", hexLower + "0 *a", Unrecognised, "", "", "", true},
        LineCase{"Sha256", "SHA256 (f) = " + hexLower + hexLower, Unrecognised, "", "", "", true},
        LineCase{"Sha1", hexLower + "01234567  f", Unrecognised, "", "", "", true},
        LineCase{"TagWithShortDigest", "MD5 (f) = 0123", Unrecognised, "", "", "", true},
        LineCase{"TagWithoutName", "MD5 () = " + hexLower, Unrecognised},
        LineCase{"TagWithWords", "MD5 (f) = none", Unrecognised},
        LineCase{"Prose", "Checksums of the holiday photos", Unrecognised},
        LineCase{"ShortWord", "abc def", Unrecognised},
        LineCase{"HashdeepOutsideItsList", "%%%% size,md5,filename", Unrecognised}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Lines read in order, each with what the parser made of it.
std::vector<TListLine> parseAll(const std::vector<std::string>& lines) {
    // One parser reads all the lines, so what earlier lines set (armour, the first entry's
    // separator, a hashdeep header) carries over to later ones.
    TListParser parser;
    std::vector<TListLine> parsed;
    for (const std::string& line : lines)
        parsed.push_back(parser.Parse(line));
    return parsed;
}

// Lines inside the signed text are read as entries once the "- " dash escape is taken off, so "- "
// plus "  -b" gives the name "-b"; the armour and signature lines give Nothing, and a line after
// the signature is Unrecognised.
TEST(ListFormat, AClearSignedListsArmourGivesNothingAndItsDashEscapesAreUndone) {
    const std::vector<TListLine> parsed = parseAll({
        "-----BEGIN PGP SIGNED MESSAGE-----",
        "Hash: SHA256",
        "",
        hexLower + "  a",
        "- " + hexLower + "  -b",
        "-----BEGIN PGP SIGNATURE-----",
        "",
        "iQEzBAEBCAAdFiEE",
        "=abcd",
        "-----END PGP SIGNATURE-----",
        "after",
    });
    ASSERT_EQ(parsed.size(), 11u);
    for (const std::size_t i : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 9u})
        EXPECT_EQ(parsed[i].kind, Nothing) << "line " << i + 1;
    EXPECT_EQ(parsed[3].entry.name, "a");
    ASSERT_EQ(parsed[4].kind, Entry);
    EXPECT_EQ(parsed[4].entry.name, "-b");
    EXPECT_EQ(parsed[10].kind, Unrecognised);
}

// A list's lines read in order: the names its entries give, a line that is none giving "-".
struct ListCase {
    // names holds one value per line: the entry's name, or "-" for a line that is no entry.
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> names;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class ListForms : public testing::TestWithParam<ListCase> {};

// The first entry line says how its producer separates digest and name, and the lines after it
// are read the same way: after a list begins with one space (BSD md5 -r), a name that begins
// with a space or "*" keeps it.
TEST_P(ListForms, TheFirstEntryDecidesHowTheLinesAfterItAreRead) {
    const ListCase& c = GetParam();
    std::vector<std::string> names;
    // The lines pass through one parser in order, as they would when read from a file.
    for (const TListLine& line : parseAll(c.lines))
        names.push_back(line.kind == Entry ? line.entry.name : "-");
    EXPECT_EQ(names, c.names);
}

// Traces: after a one-space first entry, "  b" gives " b" and " **d" gives "**d"; comments and a
// junk line do not count as the first entry. After a GNU text first entry, " *b" gives "b", "  *c"
// gives "*c" and " d" gives "d".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListForms,
    testing::Values(ListCase{"OneSpaceKeepsALeadingSpace",
                             {hexLower + " a", hexLower + "  b", hexLower + "   c"},
                             {"a", " b", "  c"}},
                    ListCase{"OneSpaceKeepsALeadingStar",
                             {hexLower + " a", hexLower + " *c", hexLower + " **d"},
                             {"a", "*c", "**d"}},
                    ListCase{"OneSpaceKeepsItInTheEscapedForm",
                             {hexLower + " a", "\\" + hexLower + "  b\\nc"},
                             {"a", " b\nc"}},
                    ListCase{"OneSpaceAfterCommentsAndAnUnrecognisedLine",
                             {"# made by md5 -r", "", "junk", hexLower + " a", hexLower + "  b"},
                             {"-", "-", "-", "a", " b"}},
                    ListCase{"OneSpaceLeavesTabsAsTheyAre",
                             {hexLower + " a", hexLower + "\t*b", hexLower + "\tc"},
                             {"a", "b", "c"}},
                    ListCase{"OneSpaceLeavesTagsAsTheyAre",
                             {hexLower + " a", "MD5 ( b) = " + hexLower},
                             {"a", " b"}},
                    ListCase{
                        "GnuTextFirstKeepsTheMarks",
                        {hexLower + "  a", hexLower + " *b", hexLower + "  *c", hexLower + " d"},
                        {"a", "b", "*c", "d"}},
                    ListCase{"GnuBinaryFirstKeepsTheMarks",
                             {hexLower + " *a", hexLower + "  b", hexLower + " e"},
                             {"a", "b", "e"}},
                    ListCase{"TabFirstKeepsTheMarks",
                             {hexLower + "\ta", hexLower + " *b", hexLower + "  c"},
                             {"a", "b", "c"}},
                    ListCase{"TagFirstKeepsTheMarks",
                             {"MD5 (a) = " + hexLower, hexLower + " *b", hexLower + "  c"},
                             {"a", "b", "c"}}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// The "%%%%" lines name the columns and "##" lines are comments; entries are split by the named
// columns with the file name last, so its comma stays. A non-numeric size, a four-digit md5 column
// (flagged not MD5) and too few columns are each Unrecognised.
TEST(ListFormat, HashdeepListsNameTheirColumnsAndGiveSizes) {
    const std::vector<TListLine> parsed = parseAll({
        "%%%% HASHDEEP-1.0",
        "%%%% size,md5,sha256,filename",
        "## Invoked from: /home/ann",
        "##",
        "5," + hexLower + "," + hexLower + hexLower + ",/home/ann/a, b.txt",
        "x," + hexLower + "," + hexLower + hexLower + ",/a",
        "5,0123," + hexLower + ",/a",
        "5," + hexLower,
    });
    for (const std::size_t i : {0u, 1u, 2u, 3u})
        EXPECT_EQ(parsed[i].kind, Nothing) << "line " << i + 1;
    ASSERT_EQ(parsed[4].kind, Entry);
    EXPECT_EQ(parsed[4].entry.digest, hexLower);
    EXPECT_EQ(parsed[4].entry.name, "/home/ann/a, b.txt");
    EXPECT_EQ(parsed[4].entry.size, 5u);
    EXPECT_EQ(parsed[5].kind, Unrecognised);
    EXPECT_EQ(parsed[6].kind, Unrecognised);
    EXPECT_TRUE(parsed[6].notMd5);
    EXPECT_EQ(parsed[7].kind, Unrecognised);

    // A hashdeep list of other digests only holds nothing to check.
    const std::vector<TListLine> sha = parseAll(
        {"%%%% HASHDEEP-1.0", "%%%% size,sha256,filename", "5," + hexLower + hexLower + ",/a"});
    // The header names only sha256, so the line holds no MD5 column to check and is flagged not
    // MD5.
    EXPECT_EQ(sha[2].kind, Unrecognised);
    EXPECT_TRUE(sha[2].notMd5);
}

TEST(ListFormat, AnUnrecognisedLineIsShownEscapedAndCut) {
    // Tab, Ctrl-Z and the byte 0xFF are shown as "\x09", "\x1A" and "\xFF", and notMd5 puts "not
    // MD5: " before the text.
    EXPECT_EQ(UnrecognisedLineText(7, "a\tb\x1A\xff", false), "line 7: a\\x09b\\x1A\\xFF");
    EXPECT_EQ(UnrecognisedLineText(2, "SHA1 (f) = 00", true), "line 2: not MD5: SHA1 (f) = 00");
    const std::string atLimit(PathLimit, 'x');
    // Text of exactly PathLimit bytes is kept whole; two bytes more cut it to PathLimit bytes
    // followed by the UTF-8 ellipsis E2 80 A6.
    EXPECT_EQ(UnrecognisedLineText(1, atLimit, false), "line 1: " + atLimit);
    EXPECT_EQ(UnrecognisedLineText(1, atLimit + "yz", false),
              "line 1: " + atLimit + "\xE2\x80\xA6");
}

// Lengths must match and only A to Z fold with a to z: 0xE4 and 0xC4 also differ by 0x20 yet do
// not match, and a trailing space or an empty digest never matches.
TEST(ListFormat, DigestsMatchIgnoringTheCaseOfAToZOnly) {
    struct Case {
        std::string listed;
        std::string computed;
        bool match;
    };
    const Case cases[] = {
        {hexUpper, hexUpper, true},
        {hexLower, hexUpper, true},
        {"0123456789aBcDeF0123456789AbCdEf", hexUpper, true},
        {hexUpper.substr(0, 31) + "0", hexUpper, false},
        {hexUpper.substr(0, 31), hexUpper, false},
        {hexUpper + " ", hexUpper, false},
        {"\xE4", "\xC4", false},
        {"", hexUpper, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestsMatch(c.listed, c.computed), c.match) << c.listed;
}

// PathLimit - 1 bytes can name a file, PathLimit bytes cannot; the "s" literal keeps the embedded
// NUL in the string, which rules the path out.
TEST(ListFormat, APathCanNameAFileOnlyWithoutNulAndBelowTheLimit) {
    EXPECT_TRUE(CanNameFile("/a/b"));
    EXPECT_TRUE(CanNameFile(std::string(PathLimit - 1, 'a')));
    EXPECT_FALSE(CanNameFile(std::string(PathLimit, 'a')));
    EXPECT_FALSE(CanNameFile("/a\0/b"s));
}

TEST(ListFormat, APathOverTheLimitIsShownCutWithAnEllipsis) {
    // DisplayPath keeps a path of up to PathLimit bytes whole and cuts a longer one to PathLimit
    // bytes plus the ellipsis.
    const std::string atLimit(PathLimit, 'a');
    EXPECT_EQ(DisplayPath(atLimit), atLimit);
    EXPECT_EQ(DisplayPath(atLimit + "bc"), atLimit + "\xE2\x80\xA6");
    EXPECT_EQ(DisplayPath("/a/b"), "/a/b");
}

} // namespace
} // namespace sumbrook
