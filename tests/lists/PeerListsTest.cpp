// Checksum lists as other tools write them, read by the verification run: names whose bytes once
// gave a wrong "File OK", the lists of md5sum, rhash, md5deep, hashdeep and openssl over a tree of
// awkward names, lists as Windows and old Mac tools save them, hostile lines, our own lists judged
// by GNU md5sum, and list paths that are not files. Wherever GNU md5sum -c can read a list, its
// verdict on each entry must be ours.
#include "AwkwardTree.h"
#include "RunFixture.h"
#include "app/RunTexts.h"

#include <QString>
#include <algorithm>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace sumbrook {
namespace {

using namespace std::string_literals;
using test::AwkwardFiles;
using test::CommandResult;
using test::GnuEscaped;
using test::RunCommand;
using test::TAwkwardFile;

// A result row and its marker.
using TRow = std::pair<std::string, int>;

// The name with its CR and LF bytes as the escapes "\r" and "\n".
std::string lineBreaksEscaped(std::string_view name) {
    std::string shown;
    for (const char c : name)
        shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return shown;
}

TRow ok(const std::string& shown) {
    return {std::string(StatusOk) + ": " + shown, MarkerOk};
}
TRow changed(const std::string& shown) {
    return {std::string(StatusChanged) + ": " + shown, MarkerError};
}
TRow missing(const std::string& shown) {
    return {std::string(StatusMissing) + ": " + shown, MarkerError};
}
TRow unrecognised(int line, const std::string& text) {
    return {std::string(StatusUnrecognised) + ": line " + std::to_string(line) + ": " + text,
            MarkerError};
}

// Runs the program in folder, so that the names it is given, and writes, are relative to it.
CommandResult runIn(const std::string& folder, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder});
    return RunCommand(argv);
}

std::vector<std::string> splitAtLf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// GNU md5sum -c's verdict on each entry, in list order, from what it printed: "OK", "FAILED" or
// "FAILED open or read". A line it cannot read it passes over with a warning.
std::vector<std::string> verdictsOf(const CommandResult& check) {
    std::vector<std::string> verdicts;
    for (const std::string& line : splitAtLf(check.out))
        verdicts.push_back(line.substr(line.rfind(": ") + 2));
    return verdicts;
}

class PeerLists : public test::RunTest {
protected:
    std::vector<TRow> Rows() const {
        std::vector<TRow> rows;
        for (std::size_t i = 0; i < page.results.rows.size(); ++i)
            rows.emplace_back(page.results.rows[i], page.MarkerOf(static_cast<int>(i)));
        return rows;
    }
    // The rows, each error counted once, and the summary they call for.
    void ExpectRows(const std::vector<TRow>& expected) {
        EXPECT_EQ(Rows(), expected);
        const auto errors = std::count_if(expected.begin(), expected.end(), [](const TRow& row) {
            return row.second == MarkerError;
        });
        EXPECT_EQ(page.ErrorCount, errors);
        EXPECT_TRUE(page.label5.visible);
        if (errors > 0) {
            EXPECT_EQ(page.label5.text, "error(s) found");
            EXPECT_EQ(page.label6.text, std::to_string(errors));
        } else {
            EXPECT_EQ(page.label5.text,
                      expected.empty() ? "No checksums found" : "No errors found");
        }
    }
    // Our rows in md5sum's words; md5sum shows nothing for a line it cannot read.
    std::vector<std::string> OurVerdicts() const {
        std::vector<std::string> verdicts;
        for (const std::string& row : page.results.rows) {
            if (row.starts_with(std::string(StatusOk) + ": "))
                verdicts.push_back("OK");
            else if (row.starts_with(std::string(StatusChanged) + ": "))
                verdicts.push_back("FAILED");
            else if (!row.starts_with(std::string(StatusUnrecognised) + ": "))
                verdicts.push_back("FAILED open or read");
        }
        return verdicts;
    }
    void ExpectMd5sumAgrees(const std::string& runFolder, const std::string& list) {
        EXPECT_EQ(verdictsOf(runIn(runFolder, {"md5sum", "-c", list})), OurVerdicts())
            << "GNU md5sum -c " << list;
    }
    std::string MakeList(const std::string& bytes) {
        const std::string path = folder.File("list.md5");
        test::WriteFile(path, bytes);
        return path;
    }
};

// The wrong "File OK"s the reader once gave.

TEST_F(PeerLists, ACtrlZInsideANameNeitherEndsTheListNorHidesTheFilesAfterIt) {
    test::WriteFile(folder.File("doc.txt"), "v1\n");
    test::WriteFile(folder.File("doc.txt\x1A.bak"), "v1\n");
    test::WriteFile(folder.File("zz.txt"), "data\n");
    ASSERT_EQ(
        runIn(folder.Path(), {"sh", "-c", "md5sum doc.txt doc.txt?.bak zz.txt >list.md5"}).exitCode,
        0);
    test::WriteFile(folder.File("zz.txt"), "changed\n");
    ASSERT_EQ(::unlink(folder.File("doc.txt\x1A.bak").c_str()), 0);
    const std::string list = folder.File("list.md5");
    ASSERT_TRUE(Verify(list));
    ExpectRows({ok("doc.txt"), missing("doc.txt\x1A.bak"), changed("zz.txt")});
    ExpectMd5sumAgrees(folder.Path(), list);
    // The command-line run says the same and fails for it.
    const CommandResult run = RunCommand({SUMBROOK_BENCH, "verify", list});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "ok\tFile OK: doc.txt\n"
                       "error\tERROR - Missing File!: doc.txt\x1A.bak\n"
                       "error\tERROR - File Changed!: zz.txt\n"
                       "2 error(s) found\n");
}

TEST_F(PeerLists, ACrInsideANameIsKeptSoTheFileWithoutItIsNotTakenInstead) {
    test::WriteFile(folder.File("ab.txt"), "same\n");
    test::WriteFile(folder.File("a\rb.txt"), "same\n");
    ASSERT_EQ(runIn(folder.Path(), {"sh", "-c", "rhash --md5 ab.txt a?b.txt >list.md5"}).exitCode,
              0);
    ASSERT_EQ(::unlink(folder.File("a\rb.txt").c_str()), 0);
    ASSERT_TRUE(Verify(folder.File("list.md5")));
    ExpectRows({ok("ab.txt"), missing("a\\rb.txt")});
    ExpectMd5sumAgrees(folder.Path(), "list.md5");
}

TEST_F(PeerLists, AfterOneSpaceTheNameBeginsAtOnce) {
    test::WriteFile(folder.File("MG_1.JPG"), "a photo");
    const std::string digest = test::Md5sumOfContents(folder.File("MG_1.JPG"));
    const std::string list = MakeList(digest + " IMG_1.JPG\n");
    ASSERT_TRUE(Verify(list));
    ExpectRows({missing("IMG_1.JPG")});
    ExpectMd5sumAgrees(folder.Path(), list);
}

TEST_F(PeerLists, AListThatBeginsWithOneSpaceKeepsTheSpacesAndStarsOfLaterNames) {
    // As BSD md5 -r writes them; the files that the names would be cut to hold other bytes.
    for (const std::string name : {"a", " b", "*c"})
        test::WriteFile(folder.File(name), "the file " + name + "\n");
    test::WriteFile(folder.File("b"), "another file\n");
    test::WriteFile(folder.File("c"), "another file\n");
    std::string bytes;
    for (const std::string name : {"a", " b", "*c"})
        bytes += test::Md5sumOfContents(folder.File(name)) + " " + name + "\n";
    const std::string list = MakeList(bytes);
    ASSERT_TRUE(Verify(list));
    ExpectRows({ok("a"), ok(" b"), ok("*c")});
    ExpectMd5sumAgrees(folder.Path(), list);
}

TEST_F(PeerLists, AFileWhoseSizeReadsZeroIsDigestedToItsEnd) {
    const std::string empty = MakeList("D41D8CD98F00B204E9800998ECF8427E */proc/version\r\n");
    ASSERT_TRUE(Verify(empty));
    ExpectRows({changed("/proc/version")});
    ExpectMd5sumAgrees("/", empty);

    const std::string whole =
        MakeList(test::UpperHex(test::Md5sumOf("/proc/version")) + " */proc/version\r\n");
    ASSERT_TRUE(Verify(whole));
    ExpectRows({ok("/proc/version")});
    ExpectMd5sumAgrees("/", whole);
}

// The lists other tools write of the awkward tree, each read as it stands.

// How a tool writes a name that holds a certain byte.
enum class TWrites {
    Escaped, // in GNU md5sum's escaped form, on a line starting with "\"
    AsIs,    // its bytes as they are: an LF among them ends the line there
    Dropped, // not at all: the tool lists no such file
};

// How a tool writes names holding an LF, a CR, a backslash.
struct TNaming {
    TWrites lf, cr, backslash;
};

enum class TForm {
    NameLast,         // digest, separator, name: md5sum, md5deep, hashdeep's CSV
    NameInParentheses // "MD5 (name) = digest" and the like
};

enum class TLineEnd { Lf, Nul };

struct TProducer {
    const char* name;
    // Run in the tree's folder; a command that ends in "." recurses, any other is given the
    // tree's names in order.
    std::vector<std::string> argv;
    std::string prefix; // what the tool writes before each relative name
    TNaming naming;
    TForm form;
    TLineEnd lineEnd; // with NUL line ends an LF stays inside its name
    bool md5sumReads; // GNU md5sum -c can read the list, and so can judge us
};

// What each tool was seen to write of the tree: GNU md5sum escapes a backslash, LF and CR, and
// not with -z; openssl -r escapes an LF only; rhash takes a backslash for a folder separator, so
// lists no such file, and with --bsd pads the tag to "MD5   ("; md5deep and hashdeep put "./"
// before what they find under ".".
const TNaming gnuEscapes{TWrites::Escaped, TWrites::Escaped, TWrites::Escaped};
const TNaming asIs{TWrites::AsIs, TWrites::AsIs, TWrites::AsIs};
const TNaming rhashNaming{TWrites::AsIs, TWrites::AsIs, TWrites::Dropped};
const TNaming opensslNaming{TWrites::Escaped, TWrites::AsIs, TWrites::AsIs};
constexpr bool md5sumReads = true;

// clang-format off
const std::vector<TProducer> producers = {
    {"Md5sum",         {"md5sum"},                                   "",   gnuEscapes,
     TForm::NameLast,          TLineEnd::Lf,  md5sumReads},
    {"Md5sumBinary",   {"md5sum", "-b"},                             "",   gnuEscapes,
     TForm::NameLast,          TLineEnd::Lf,  md5sumReads},
    {"Md5sumTag",      {"md5sum", "--tag"},                          "",   gnuEscapes,
     TForm::NameInParentheses, TLineEnd::Lf,  md5sumReads},
    {"Md5sumZero",     {"md5sum", "-z"},                             "",   asIs,
     TForm::NameLast,          TLineEnd::Nul, !md5sumReads},
    {"Rhash",          {"rhash", "--md5", "-r", "."},                "",   rhashNaming,
     TForm::NameLast,          TLineEnd::Lf,  md5sumReads},
    {"RhashBsd",       {"rhash", "--bsd", "--md5", "-r", "."},       "",   rhashNaming,
     TForm::NameInParentheses, TLineEnd::Lf,  !md5sumReads},
    {"Md5deep",        {"md5deep", "-l", "-r", "."},                 "./", asIs,
     TForm::NameLast,          TLineEnd::Lf,  md5sumReads},
    {"Hashdeep",       {"hashdeep", "-c", "md5", "-l", "-r", "."},   "./", asIs,
     TForm::NameLast,          TLineEnd::Lf,  !md5sumReads},
    {"OpensslReverse", {"openssl", "dgst", "-md5", "-r"},            "",   opensslNaming,
     TForm::NameLast,          TLineEnd::Lf,  md5sumReads},
    {"Openssl",        {"openssl", "dgst", "-md5"},                  "",   asIs,
     TForm::NameInParentheses, TLineEnd::Lf,  md5sumReads},
};
// clang-format on

// What happens to the tree after the list is made.
struct TVariation {
    const char* name;
    std::string changed; // a file given other contents of the same size
    std::string deleted;
};

const std::vector<TVariation> variations = {
    {"NothingChanged", "", ""},
    {"OneChanged", "data", ""},
    {"OneDeleted", "", test::CrName},
};

using TProducerCase = std::tuple<TProducer, TVariation>;

// Failure reports name the case, not its bytes.
void PrintTo(const TProducer& producer, std::ostream* out) {
    *out << producer.name;
}
void PrintTo(const TVariation& variation, std::ostream* out) {
    *out << variation.name;
}

// The number of the list's line that holds the byte at offset, counted from 1, and its text.
std::pair<int, std::string> lineAt(const std::string& list, std::size_t offset) {
    const std::size_t start = list.rfind('\n', offset - 1) + 1; // npos + 1 is 0
    const std::size_t end = std::min(list.find('\n', offset), list.size());
    const int number =
        1 +
        static_cast<int>(std::count(list.begin(), list.begin() + static_cast<long>(start), '\n'));
    return {number, list.substr(start, end - start)};
}

class ProducerLists : public PeerLists, public testing::WithParamInterface<TProducerCase> {
protected:
    // The rows the list calls for, in the order the tool wrote its entries: the tool's own
    // order, which for a recursing tool is the folder's. Each file's entry is found by its
    // digest, which no other file shares.
    std::vector<TRow> ExpectedRows(const std::string& list) const {
        const auto& [producer, variation] = GetParam();
        std::vector<std::pair<std::size_t, std::vector<TRow>>> entries;
        for (const TAwkwardFile& file : AwkwardFiles()) {
            const auto holds = [&](char c) { return file.name.find(c) != std::string::npos; };
            const std::string digest = test::Md5sumOfContents(folder.File(file.name));
            const std::size_t at = list.find(digest);
            if (holds('\\') && producer.naming.backslash == TWrites::Dropped) {
                EXPECT_EQ(at, std::string::npos) << "a listed " << file.name;
                continue;
            }
            if (at == std::string::npos) {
                ADD_FAILURE() << producer.name << " did not list " << file.name;
                continue;
            }
            const std::string written = producer.prefix + file.name;
            if (holds('\n') && producer.naming.lf == TWrites::AsIs &&
                producer.lineEnd == TLineEnd::Lf) {
                // The entry's two halves are two lines: the first names the file up to the LF
                // (no such file) or, with the name in parentheses, is no entry at all; the second
                // is no entry either way.
                const std::size_t cut = list.find(written) + written.find('\n');
                const auto [number, first] = lineAt(list, cut);
                const std::string second = lineAt(list, cut + 1).second;
                entries.push_back({cut,
                                   {producer.form == TForm::NameLast
                                        ? missing(written.substr(0, written.find('\n')))
                                        : unrecognised(number, first),
                                    unrecognised(number + 1, second)}});
                continue;
            }
            const TNaming& naming = producer.naming;
            const bool escaped = (holds('\n') && naming.lf == TWrites::Escaped) ||
                                 (holds('\r') && naming.cr == TWrites::Escaped) ||
                                 (holds('\\') && naming.backslash == TWrites::Escaped);
            // A result is one line: a CR or LF a name was written with as it is shows as "\r"
            // or "\n", as md5sum -c prints such a name; a backslash stays as it is.
            const std::string shown = escaped ? GnuEscaped(written) : lineBreaksEscaped(written);
            entries.push_back({at,
                               {file.name == variation.deleted   ? missing(shown)
                                : file.name == variation.changed ? changed(shown)
                                                                 : ok(shown)}});
        }
        std::sort(entries.begin(), entries.end());
        std::vector<TRow> rows;
        for (const auto& entry : entries)
            rows.insert(rows.end(), entry.second.begin(), entry.second.end());
        return rows;
    }
};

TEST_P(ProducerLists, AreReadAsTheToolWroteThem) {
    const auto& [producer, variation] = GetParam();
    test::MakeAwkwardTree(folder.Path());
    std::vector<std::string> argv = producer.argv;
    if (argv.back() != ".")
        for (const TAwkwardFile& file : AwkwardFiles())
            argv.push_back(file.name);
    // rhash fails for the file it cannot find; what it lists is still its list.
    const CommandResult made = runIn(folder.Path(), argv);
    ASSERT_FALSE(made.out.empty()) << made.err;
    const std::string list = MakeList(made.out);
    const std::vector<TRow> expected = ExpectedRows(made.out);

    if (!variation.changed.empty())
        test::WriteFile(folder.File(variation.changed), "D");
    if (!variation.deleted.empty()) {
        ASSERT_EQ(::unlink(folder.File(variation.deleted).c_str()), 0);
    }
    ASSERT_TRUE(Verify(list));
    ExpectRows(expected);
    if (producer.md5sumReads)
        ExpectMd5sumAgrees(folder.Path(), list);
}

INSTANTIATE_TEST_SUITE_P(Tools, ProducerLists,
                         testing::Combine(testing::ValuesIn(producers),
                                          testing::ValuesIn(variations)),
                         [](const testing::TestParamInfo<TProducerCase>& info) {
                             return std::get<0>(info.param).name + "_"s +
                                    std::get<1>(info.param).name;
                         });

// Lists as Windows and old Mac tools save them.

enum class TEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct TSavedList {
    const char* name;
    TEncoding encoding;
    std::string lineEnd;
    char separator; // between folder and file name
    std::string tail;
};

void PrintTo(const TSavedList& saved, std::ostream* out) {
    *out << saved.name;
}

std::string encoded(const std::string& text, TEncoding encoding) {
    if (encoding == TEncoding::Utf8)
        return text;
    if (encoding == TEncoding::Utf8Bom)
        return "\xEF\xBB\xBF" + text;
    std::string bytes;
    for (const char16_t unit : u'\xFEFF' + QString::fromStdString(text).toStdU16String()) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += encoding == TEncoding::Utf16Le ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

class SavedLists : public PeerLists, public testing::WithParamInterface<TSavedList> {};

TEST_P(SavedLists, AreReadWholeAndTrue) {
    const TSavedList& saved = GetParam();
    ASSERT_EQ(::mkdir(folder.File("sub").c_str(), 0755), 0);
    const std::vector<std::string> names = {"ünï.txt", "sub/file.txt", "plain.txt"};
    std::string text;
    std::vector<std::string> shown;
    for (const std::string& name : names) {
        test::WriteFile(folder.File(name), name + " contents");
        shown.push_back(name);
        std::replace(shown.back().begin(), shown.back().end(), '/', saved.separator);
        text += test::Md5sumOfContents(folder.File(name)) + " *" + shown.back() + saved.lineEnd;
    }
    const std::string list = MakeList(encoded(text + saved.tail, saved.encoding));
    ASSERT_TRUE(Verify(list));
    ExpectRows({ok(shown[0]), ok(shown[1]), ok(shown[2])});

    test::WriteFile(folder.File("sub/file.txt"), "other contents");
    ASSERT_TRUE(Verify(list));
    ExpectRows({ok(shown[0]), changed(shown[1]), ok(shown[2])});
}

INSTANTIATE_TEST_SUITE_P(
    Saved, SavedLists,
    testing::Values(TSavedList{"Utf8WithBom", TEncoding::Utf8Bom, "\r\n", '/', ""},
                    TSavedList{"Utf16LittleEndian", TEncoding::Utf16Le, "\r\n", '\\', ""},
                    TSavedList{"Utf16BigEndian", TEncoding::Utf16Be, "\r\n", '/', ""},
                    TSavedList{"CrLf", TEncoding::Utf8, "\r\n", '/', ""},
                    TSavedList{"CrAlone", TEncoding::Utf8, "\r", '/', ""},
                    TSavedList{"BackslashSeparators", TEncoding::Utf8, "\r\n", '\\', ""},
                    TSavedList{"TrailingCtrlZ", TEncoding::Utf8, "\r\n", '/', "\x1A"},
                    TSavedList{"CtrlZThenLineEnds", TEncoding::Utf8, "\r\n", '\\', "\x1A\r\n"}),
    [](const testing::TestParamInfo<TSavedList>& info) { return info.param.name; });

// Hostile lines. In the texts "{a}" stands for a.txt's digest, "{a-}" for it without its last
// digit and "{b}" for b.txt's; in the rows "{list}" stands for the list's path.

struct THostileCase {
    const char* name;
    std::string text;
    std::vector<TRow> rows;
};

void PrintTo(const THostileCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string sha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                         "\xFF\xDB\x00\x43\x00\x08\x06\x06\x07\x06\x05\x08\x07\x07\x07\n\x09\x09"s;

class HostileLines : public PeerLists, public testing::WithParamInterface<THostileCase> {
protected:
    std::string Expanded(std::string text, const std::string& list) const {
        const std::string a = test::Md5sumOfContents(folder.File("a.txt"));
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"{a}", a},
            {"{a-}", a.substr(0, 31)},
            {"{b}", test::Md5sumOfContents(folder.File("b.txt"))},
            {"{list}", list}};
        for (const auto& [field, value] : fields)
            for (std::size_t at; (at = text.find(field)) != std::string::npos;)
                text.replace(at, field.size(), value);
        return text;
    }
};

TEST_P(HostileLines, GiveTheirRowsAndNoOthers) {
    test::WriteFile(folder.File("a.txt"), "alpha\n");
    test::WriteFile(folder.File("b.txt"), "beta\n");
    const std::string list = MakeList(Expanded(GetParam().text, ""));
    ASSERT_TRUE(Verify(list));
    std::vector<TRow> rows;
    for (const auto& [text, marker] : GetParam().rows)
        rows.emplace_back(Expanded(text, list), marker);
    ExpectRows(rows);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostileLines,
    testing::Values(
        THostileCase{
            "ThirtyOneHexDigits", "{a-} *a.txt\n", {unrecognised(1, "not MD5: {a-} *a.txt")}},
        THostileCase{
            "ThirtyThreeHexDigits", "{a}0 *a.txt\n", {unrecognised(1, "not MD5: {a}0 *a.txt")}},
        THostileCase{"FortyHexDigits",
                     "{a}01234567  a.txt\n",
                     {unrecognised(1, "not MD5: {a}01234567  a.txt")}},
        THostileCase{"ADigestAlone", "{a}\n", {unrecognised(1, "{a}")}},
        THostileCase{"ADigestAndOneSpace", "{a} \n", {unrecognised(1, "{a} ")}},
        THostileCase{"AnotherAlgorithmsTag",
                     "SHA256 (a.txt) = " + sha256 + "\n",
                     {unrecognised(1, "not MD5: SHA256 (a.txt) = " + sha256)}},
        THostileCase{"AJpegOpenedAsAList",
                     jpeg + test::PseudoRandomBytes(3000),
                     {{std::string(StatusNotAList) + ": {list}", MarkerError}}},
        THostileCase{"AnEmptyFile", "", {}},
        THostileCase{"PgpClearSigned",
                     "-----BEGIN PGP SIGNED MESSAGE-----\n"
                     "Hash: SHA256\n"
                     "\n"
                     "{a}  a.txt\n"
                     "- {b}  b.txt\n"
                     "-----BEGIN PGP SIGNATURE-----\n"
                     "\n"
                     "iHUEARYIAB0WIQRz2sJKcXJm3mUq0iBqhNKNc8kt9wUCZx1YyQAKCRBqhNKNc8kt\n"
                     "9+ImAQD1lS3t4Zs5+VvYl2uOfD1pZg==\n"
                     "=Qk2x\n"
                     "-----END PGP SIGNATURE-----\n",
                     {ok("a.txt"), ok("b.txt")}},
        THostileCase{"ALongLineOfJunk",
                     std::string(6000, 'j') + "\n",
                     {unrecognised(1, std::string(4096, 'j') + "\xE2\x80\xA6")}},
        THostileCase{"LineNumbersCountBlankAndCommentLines",
                     "# a comment\n"
                     "\n"
                     " \t \r\n"
                     "; another comment\n"
                     "junk one\n"
                     "\t  {a}  a.txt\n"
                     "\n"
                     "junk\ttwo\x01\n"
                     "\\{b}  b\\qx.txt\n",
                     {unrecognised(5, "junk one"), ok("a.txt"),
                      unrecognised(8, "junk\\x09two\\x01"), unrecognised(9, "\\{b}  b\\qx.txt")}},
        THostileCase{"TabSeparators", "{a}\t*a.txt\n{b}\tb.txt\n", {ok("a.txt"), ok("b.txt")}}),
    [](const testing::TestParamInfo<THostileCase>& info) { return info.param.name; });

// Our own lists of the awkward tree, judged by GNU md5sum.

TEST_F(PeerLists, OurListOfTheAwkwardTreeIsAllOkToMd5sumAndToUs) {
    test::MakeAwkwardTree(folder.Path());
    page.ListFolder(folder.Path());
    SelectAll();
    ASSERT_EQ(page.items.size(), AwkwardFiles().size() - 1); // all but the one in the subfolder
    const test::TempFolder out;
    const std::string list = out.File("own.md5");
    ASSERT_TRUE(Create(list));

    const CommandResult judged = runIn("/", {"md5sum", "-c", "--strict", list});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
    EXPECT_EQ(verdictsOf(judged), std::vector<std::string>(page.items.size(), "OK"));

    const std::string written = test::ReadFile(list);
    std::vector<TRow> rows;
    for (const std::string& name : page.items) {
        const std::string path = folder.File(name);
        if (name.find_first_of("\r\n") == std::string::npos) {
            rows.push_back(ok(path));
            continue;
        }
        // A name that would split its line is written in md5sum's escaped form.
        const std::string entry =
            "\\" + test::UpperHex(test::Md5sumOfContents(path)) + " *" + GnuEscaped(path);
        EXPECT_NE(written.find("\r\n" + entry + "\r\n"), std::string::npos) << entry;
        rows.push_back(ok(GnuEscaped(path)));
    }
    ASSERT_TRUE(Verify(list));
    ExpectRows(rows);
    EXPECT_EQ(RunCommand({SUMBROOK_BENCH, "verify", list}).exitCode, 0);
}

// List paths that name no regular file are refused before anything is read from them.

TEST_F(PeerLists, ADeviceAFifoAndAFolderAreRefusedAsLists) {
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0644), 0);
    for (const std::string& path : {"/dev/zero"s, folder.File("fifo"), folder.Path()}) {
        // Were the list opened and read, the FIFO would wait for a writer and the device would
        // never end.
        const CommandResult run = RunCommand({"timeout", "60", SUMBROOK_BENCH, "verify", path});
        EXPECT_EQ(run.exitCode, 2) << path;
        EXPECT_EQ(run.err, "Not a regular file: " + path + ".\n");
        EXPECT_EQ(run.out, "") << path;
    }
}

} // namespace
} // namespace sumbrook
