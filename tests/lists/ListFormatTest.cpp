// The list format: header lines, entry lines, and how a read line is taken apart.
#include "lists/ListFormat.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;

const std::string hexUpper = "0123456789ABCDEF0123456789ABCDEF";
const std::string hexLower = "0123456789abcdef0123456789abcdef";

TEST(ListFormat, HeaderLinesOneTwoAndFourAreFixedAndShort) {
    const auto lines = HeaderLines();
    EXPECT_EQ(lines[0], "# MD5 checksum created by Quillet");
    EXPECT_EQ(lines[1], "# "s + SUMBROOK_MAKER_HOST);
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(lines[2].starts_with("# Generated "));
    for (const std::string& line : lines)
        EXPECT_LT(line.size(), PathColumn) << line;
}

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

TEST_P(HeaderLine3Form, IsRegionalUnder35CharactersElseIso) {
    const QDateTime when = GetParam().when;
    const std::string line = HeaderLine3([&] { return when; }, QLocale(GetParam().locale));
    EXPECT_EQ(line, GetParam().line);
    EXPECT_LT(line.size(), PathColumn);
}

const QDate march5(2024, 3, 5);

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
    const std::string line = HeaderLine3([&] { return readings.at(calls++); }, QLocale("de_DE"));
    EXPECT_EQ(line, "# Generated 31.12.24 00:00:00");
    EXPECT_EQ(calls, 2u);
}

TEST(ListFormat, EntryLineIsDigestSpaceAsteriskPath) {
    const std::string line = EntryLine(hexUpper, "/data/a b.jpg");
    EXPECT_EQ(line, hexUpper + " */data/a b.jpg");
    EXPECT_EQ(ListedDigest(line), hexUpper);
    EXPECT_EQ(ListedPath(line), "/data/a b.jpg");
}

struct ColumnCase {
    const char* name;
    std::string line;
    std::string digest;
    std::string path;
};

// Failure reports name the case, not its bytes.
void PrintTo(const ColumnCase& c, std::ostream* out) {
    *out << c.name;
}

class Columns : public testing::TestWithParam<ColumnCase> {};

TEST_P(Columns, DigestIsColumns1To32AndPathColumn35On) {
    EXPECT_EQ(ListedDigest(GetParam().line), GetParam().digest);
    EXPECT_EQ(ListedPath(GetParam().line), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Columns,
    testing::Values(ColumnCase{"Empty", "", "", ""}, ColumnCase{"Short", "abc", "abc", ""},
                    ColumnCase{"DigestOnly", hexUpper, hexUpper, ""},
                    ColumnCase{"Columns34", hexUpper + " *", hexUpper, ""},
                    ColumnCase{"Columns35", hexUpper + " */", hexUpper, "/"},
                    ColumnCase{"LowerCase", hexLower + " */a/b", hexLower, "/a/b"},
                    ColumnCase{"TwoSpaces", hexLower + "  /a/b", hexLower, "/a/b"},
                    ColumnCase{"Columns33And34NotExamined", hexUpper + "XY/a", hexUpper, "/a"},
                    ColumnCase{"PathKeepsItsSpaces", hexUpper + " * /a b ", hexUpper, " /a b "},
                    ColumnCase{"Header", "# MD5 checksum created by Quillet",
                               "# MD5 checksum created by Quille", ""},
                    ColumnCase{"LongHeaderLine3", "# Generated 12/31/2024 11:59:59 P.M.",
                               "# Generated 12/31/2024 11:59:59 ", "M."}),
    [](const testing::TestParamInfo<ColumnCase>& info) { return info.param.name; });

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

TEST(ListFormat, CommentsBeginWithAHash) {
    EXPECT_TRUE(IsComment("# Generated 2024-03-05 21:07:02 with more"));
    EXPECT_TRUE(IsComment("#"));
    EXPECT_FALSE(IsComment(""));
    EXPECT_FALSE(IsComment(" #"));
    EXPECT_FALSE(IsComment(hexUpper + " *#"));
}

TEST(ListFormat, APathCanNameAFileOnlyWithoutNulAndBelowTheLimit) {
    EXPECT_TRUE(CanNameFile("/a/b"));
    EXPECT_TRUE(CanNameFile(std::string(PathLimit - 1, 'a')));
    EXPECT_FALSE(CanNameFile(std::string(PathLimit, 'a')));
    EXPECT_FALSE(CanNameFile("/a\0/b"s));
}

TEST(ListFormat, APathOverTheLimitIsShownCutWithAnEllipsis) {
    const std::string atLimit(PathLimit, 'a');
    EXPECT_EQ(DisplayPath(atLimit), atLimit);
    EXPECT_EQ(DisplayPath(atLimit + "bc"), atLimit + "\xE2\x80\xA6");
    EXPECT_EQ(DisplayPath("/a/b"), "/a/b");
}

TEST(ListFormat, NamesWithLineBreaksOrCtrlZCannotBeListed) {
    EXPECT_TRUE(CanBeListed("photo 1.jpg"));
    EXPECT_TRUE(CanBeListed("tab\there"));
    EXPECT_FALSE(CanBeListed("a\rb"));
    EXPECT_FALSE(CanBeListed("a\nb"));
    EXPECT_FALSE(CanBeListed("a\x1A"
                             "b"));
}

} // namespace
} // namespace sumbrook
