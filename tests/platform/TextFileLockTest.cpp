// How text files are shared: a list being written can be neither read nor digested, readers
// (list readers and digests alike) share, and a file another open holds keeps its contents when
// a writer cannot take it.
#include "TextFileTestSupport.h"
#include "platform/FileStream.h"
#include "platform/TextFileReader.h"
#include "platform/TextFileWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <variant>

namespace sumbrook {
namespace {

enum class Opener { Writer, Reader, Digest };

using TOpened = std::variant<std::unique_ptr<TTextFileWriter>, std::unique_ptr<TTextFileReader>,
                             std::unique_ptr<TFileStream>>;

TOpened openAs(Opener opener, const std::string& path) {
    switch (opener) {
    case Opener::Writer:
        return std::make_unique<TTextFileWriter>(path);
    case Opener::Reader:
        return std::make_unique<TTextFileReader>(path);
    case Opener::Digest:
        break;
    }
    return std::make_unique<TFileStream>(path);
}

struct LockCase {
    const char* name;
    Opener holder;
    Opener second;
    bool shares;
};

// Failure reports name the case, not its bytes.
void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.name;
}

class TextFileLock : public testing::TestWithParam<LockCase> {};

TEST_P(TextFileLock, SharesOnlyBetweenReaders) {
    const test::TempFolder folder;
    const std::string path = folder.File("list.md5");
    test::WriteFile(path, "old\r\n");
    const TOpened holder = openAs(GetParam().holder, path);
    if (GetParam().holder == Opener::Writer) {
        std::get<0>(holder)->Write("new\r\n");
        std::get<0>(holder)->Flush();
    }
    const std::string before = test::ReadFile(path);

    const auto error = test::IoErrorOf([&] { openAs(GetParam().second, path); });
    if (GetParam().shares) {
        EXPECT_FALSE(error);
    } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->ErrorCode(), 32);
        EXPECT_STREQ(error->what(), "I/O error 32");
        // The text files name the file; a digest's failure becomes a message of its own.
        EXPECT_EQ(error->Path(), GetParam().second == Opener::Digest ? "" : path);
    }
    EXPECT_EQ(test::ReadFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileLock,
    testing::Values(
        LockCase{"WriterThenReader", Opener::Writer, Opener::Reader, false},
        LockCase{"WriterThenWriter", Opener::Writer, Opener::Writer, false},
        LockCase{"WriterThenDigest", Opener::Writer, Opener::Digest, false},
        LockCase{"ReaderThenReader", Opener::Reader, Opener::Reader, true},
        LockCase{"ReaderThenWriterKeepsContents", Opener::Reader, Opener::Writer, false},
        LockCase{"ReaderThenDigest", Opener::Reader, Opener::Digest, true},
        LockCase{"DigestThenReader", Opener::Digest, Opener::Reader, true},
        LockCase{"DigestThenDigest", Opener::Digest, Opener::Digest, true},
        LockCase{"DigestThenWriterKeepsContents", Opener::Digest, Opener::Writer, false}),
    [](const testing::TestParamInfo<LockCase>& info) { return info.param.name; });

TEST(TextFileLockRelease, AClosedWriterLetsTheListBeRead) {
    const test::TempFolder folder;
    const std::string path = folder.File("list.md5");
    TTextFileWriter writer(path);
    writer.WriteLine("line");
    writer.Close();
    TTextFileReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "line");
}

} // namespace
} // namespace sumbrook
