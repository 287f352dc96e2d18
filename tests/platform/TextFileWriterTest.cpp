// TTextFileWriter: the 128-byte hand-over, CR LF line ends, replacing a file, and its failures.
#include "platform/TextFileWriter.h"

#include "TextFileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;
using test::IoErrorOf;
using test::ReadFile;
using test::TempFolder;

constexpr int FlushStep = -1;

struct HandOverCase {
    const char* name;
    std::vector<int> steps; // byte counts written, or FlushStep
    std::size_t onDisk;     // bytes handed to the file system afterwards
};

// Failure reports name the case, not its bytes.
void PrintTo(const HandOverCase& c, std::ostream* out) {
    *out << c.name;
}

class WriterHandOver : public testing::TestWithParam<HandOverCase> {};

TEST_P(WriterHandOver, HandsOverWhenTheBufferFillsAndOnFlush) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    const std::string bytes = test::PseudoRandomBytes(1000);
    TTextFileWriter writer(path);
    std::size_t written = 0;
    for (const int step : GetParam().steps) {
        if (step == FlushStep) {
            writer.Flush();
        } else {
            writer.Write(std::string_view(bytes).substr(written, static_cast<std::size_t>(step)));
            written += static_cast<std::size_t>(step);
        }
    }
    EXPECT_EQ(ReadFile(path), bytes.substr(0, GetParam().onDisk));
    writer.Close();
    EXPECT_EQ(ReadFile(path), bytes.substr(0, written));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterHandOver,
                         testing::Values(HandOverCase{"Write127", {127}, 0},
                                         HandOverCase{"Write128", {128}, 128},
                                         HandOverCase{"Write129", {129}, 128},
                                         HandOverCase{"Write127Flush", {127, FlushStep}, 127},
                                         HandOverCase{"Write129Flush", {129, FlushStep}, 129},
                                         HandOverCase{"FlushEmpty", {FlushStep}, 0},
                                         HandOverCase{"SmallWritesFillIt", {100, 27, 1}, 128},
                                         HandOverCase{"FlushThenFill", {10, FlushStep, 128}, 138},
                                         HandOverCase{"LongWrite", {300}, 256}),
                         [](const testing::TestParamInfo<HandOverCase>& info) {
                             return info.param.name;
                         });

TEST(TextFileWriter, EndsEveryLineWithCrLf) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    TTextFileWriter writer(path);
    writer.WriteLine("# one");
    writer.WriteLine("");
    writer.Write("ABC");
    writer.WriteLine(" *x");
    writer.Close();
    EXPECT_EQ(ReadFile(path), "# one\r\n\r\nABC *x\r\n");
}

TEST(TextFileWriter, ReplacesAnExistingFile) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    test::WriteFile(path, std::string(500, 'o'));
    TTextFileWriter writer(path);
    EXPECT_EQ(ReadFile(path), "");
    writer.WriteLine("new");
    writer.Close();
    EXPECT_EQ(ReadFile(path), "new\r\n");
}

TEST(TextFileWriter, CreatesTheFileWithTheUmask) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    const mode_t old = ::umask(027);
    TTextFileWriter(path).Close();
    ::umask(old);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(TextFileWriter, DestroyedUnclosedHandsOverWhatIsBuffered) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    {
        TTextFileWriter writer(path);
        writer.Write("ABC");
    }
    EXPECT_EQ(ReadFile(path), "ABC");
}

// A node of /dev/full's device in the test's folder, so that no other test's lock on /dev/full
// meets ours; /dev/full itself where nodes cannot be made.
std::string fullDevice(const TempFolder& folder) {
    const std::string path = folder.File("full");
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        return "/dev/full";
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return "/dev/full";
    ::close(fd);
    return path;
}

TEST(TextFileWriter, AFullDeviceIsDiskFullWhenTheBufferIsHandedOver) {
    const TempFolder folder;
    const std::string device = fullDevice(folder);
    struct Case {
        const char* name;
        std::function<void(TTextFileWriter&)> work;
    };
    const Case cases[] = {
        {"Flush",
         [](TTextFileWriter& w) {
             w.Write("abc");
             w.Flush();
         }},
        {"Close",
         [](TTextFileWriter& w) {
             w.Write("abc");
             w.Close();
         }},
        {"FullBuffer", [](TTextFileWriter& w) { w.Write(std::string(128, 'a')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextFileWriter writer(device);
        const auto error = IoErrorOf([&] { c.work(writer); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->ErrorCode(), 101);
        EXPECT_STREQ(error->what(), "Disk full");
    }
}

TEST(TextFileWriter, IsClosedAfterAFailedClose) {
    const TempFolder folder;
    TTextFileWriter writer(fullDevice(folder));
    writer.Write("abc");
    EXPECT_TRUE(IoErrorOf([&] { writer.Close(); }));
    EXPECT_FALSE(writer.IsOpen());
}

TEST(TextFileWriter, OpenFailures) {
    const TempFolder folder;
    test::WriteFile(folder.File("file"), "x");
    struct Case {
        std::string path;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {folder.File("missing/list.md5"), 2, "File not found"},
        {folder.File("file/list.md5"), 3, "Invalid filename"},
        {folder.File("a\0b"s), 3, "Invalid filename"},
        {folder.Path(), 5, "File access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto error = IoErrorOf([&] { TTextFileWriter writer(c.path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->ErrorCode(), c.code);
        EXPECT_STREQ(error->what(), c.message);
    }
    // The path with a NUL did not reach the system call, which would have created "a".
    EXPECT_EQ(::access(folder.File("a").c_str(), F_OK), -1);
}

TEST(TextFileWriter, AFolderWithoutWritePermissionIsAccessDenied) {
    const TempFolder folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    const std::string path = folder.File("list.md5");
    const int code = test::RunUnprivileged([&] {
        const auto error = IoErrorOf([&] { TTextFileWriter writer(path); });
        return error && error->what() == "File access denied"s ? error->ErrorCode() : 0;
    });
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(code, 5);
}

} // namespace
} // namespace sumbrook
