// A list written as the creation run writes it, judged by GNU md5sum, and lists md5sum writes,
// taken apart by our reading rules.
#include "RunFixture.h"
#include "lists/ListFormat.h"
#include "platform/TextFileReader.h"
#include "platform/TextFileWriter.h"
#include "tests/support/ReferenceDigest.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace sumbrook {
namespace {

using test::TempFolder;

// Files of a few kinds: empty, short, a name with spaces, and one over several buffer loads.
std::vector<std::string> makeFiles(const TempFolder& folder) {
    // The four files give an empty one, a six-byte text, a name with a space and 100000 bytes; the
    // two later contents come from test::PseudoRandomBytes with different second arguments.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.bin", ""},
        {"short.txt", "hello\n"},
        {"with space.jpg", test::PseudoRandomBytes(1000, 2)},
        {"large.raw", test::PseudoRandomBytes(100000, 3)},
    };
    // Paths come back in the order of the table, and the tests below expect the list's entries in
    // exactly this order.
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
        paths.push_back(folder.File(name));
        test::WriteFile(paths.back(), bytes);
    }
    return paths;
}

// Header, then per file the digest text handed over on its own, then the rest of the line.
void writeList(const std::string& listPath, const std::vector<std::string>& paths) {
    TTextFileWriter list(listPath);
    for (const std::string& line : HeaderLines())
        list.WriteLine(line);
    for (const std::string& path : paths) {
        const std::optional<std::string> digest = test::ReferenceDigestOf(path);
        // An ASSERT in a void helper returns from writeList alone, so the calling test goes on and
        // then fails on md5sum's or the reader's results.
        ASSERT_TRUE(digest.has_value()) << path;
        // Writing the digest, flushing, and then writing EntryLine's text from DigestColumns
        // onwards must give the same bytes as one whole EntryLine; a writer that lost or doubled
        // text around Flush would give a line md5sum rejects.
        list.Write(*digest);
        list.Flush();
        list.WriteLine(EntryLine(*digest, path).substr(DigestColumns));
    }
    list.Close();
}

TEST(ListFile, Md5sumAcceptsTheListsWeWrite) {
    const TempFolder folder;
    const std::vector<std::string> paths = makeFiles(folder);
    const std::string listPath = folder.File("list.md5");
    writeList(listPath, paths);

    // With --strict, md5sum fails on any line it cannot take as a checksum line, so exit code 0
    // and an empty stderr mean every line, header included, was accepted.
    const test::CommandResult result = test::RunCommand({"md5sum", "--strict", "-c", listPath});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // md5sum reports one "path: OK" line per entry, in list order.
    std::string expected;
    for (const std::string& path : paths)
        expected += path + ": OK\n";
    EXPECT_EQ(result.out, expected);
}

TEST(ListFile, AListWeWriteReadsBackAsOneResultPerEntry) {
    const TempFolder folder;
    const std::vector<std::string> paths = makeFiles(folder);
    const std::string listPath = folder.File("list.md5");
    writeList(listPath, paths);

    // Header lines give an empty name from test::NameIn and are skipped; every other line must
    // name a file whose digest still matches.
    TTextFileReader reader(listPath);
    std::vector<std::string> listed;
    int lines = 0;
    for (std::string line; reader.ReadLine(line);) {
        ++lines;
        if (test::NameIn(line).empty())
            continue;
        listed.push_back(test::NameIn(line));
        EXPECT_TRUE(DigestsMatch(test::DigestIn(line), test::Md5sumOf(listed.back())));
    }
    // Four header lines plus one line per file: 4 + 4 = 8 lines here.
    EXPECT_EQ(lines, 4 + static_cast<int>(paths.size()));
    EXPECT_EQ(listed, paths);
}

TEST(ListFile, ListsMd5sumWritesAreTakenApartByColumn) {
    const TempFolder folder;
    const std::vector<std::string> paths = makeFiles(folder);
    // In --binary mode md5sum marks each name with " *", in --text mode with two spaces; the same
    // names must come back either way.
    for (const char* mode : {"--binary", "--text"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> argv = {"md5sum", mode};
        argv.insert(argv.end(), paths.begin(), paths.end());
        const test::CommandResult made = test::RunCommand(argv);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::string listPath = folder.File("md5sum.md5");
        // The list holds md5sum's output byte for byte, with no header lines, so every line read
        // is an entry.
        test::WriteFile(listPath, made.out);

        TTextFileReader reader(listPath);
        std::vector<std::string> listed;
        for (std::string line; reader.ReadLine(line);) {
            listed.push_back(test::NameIn(line));
            EXPECT_TRUE(DigestsMatch(test::DigestIn(line), test::Md5sumOf(listed.back())));
        }
        EXPECT_EQ(listed, paths);
    }
}

} // namespace
} // namespace sumbrook
