// The file digest: agreement with GNU md5sum on real files, the message for files that cannot be
// opened or read whole, and the caller's value left alone on every failure.
#include "digest/FileDigest.h"

#include "support/TestSupport.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RecordingPrompts;
using test::TempFolder;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

TEST(RunHash, AgreesWithMd5sumOnRealFiles) {
    TempFolder folder;
    for (const std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, (5u << 20) + 3u}) {
        SCOPED_TRACE(size);
        const std::string path = folder.File("file-" + std::to_string(size));
        test::WriteFile(path, test::PseudoRandomBytes(size, static_cast<unsigned>(size)));
        RecordingPrompts prompts;
        std::string digest = "unchanged";
        EXPECT_TRUE(RunHash(path, digest, prompts));
        EXPECT_EQ(digest, upper(test::Md5sumOf(path)));
        EXPECT_TRUE(prompts.errors.empty());
    }
}

TEST(RunHash, GivesUpperCaseHexKeepingLeadingZeros) {
    TempFolder folder;
    test::WriteFile(folder.File("empty"), "");
    RecordingPrompts prompts;
    std::string digest;
    ASSERT_TRUE(RunHash(folder.File("empty"), digest, prompts));
    EXPECT_EQ(digest, "D41D8CD98F00B204E9800998ECF8427E");
}

// The kernel's files say nothing true of their size (0 under /proc, a page under /sys): they are
// read to their end, as md5sum reads them.
TEST(RunHash, ReadsPseudoFilesToTheirEnd) {
    int checked = 0;
    for (const std::string path : {"/proc/version", "/proc/cmdline", "/sys/kernel/address_bits",
                                   "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        SCOPED_TRACE(path);
        RecordingPrompts prompts;
        std::string digest;
        EXPECT_TRUE(RunHash(path, digest, prompts));
        EXPECT_EQ(digest, upper(test::Md5sumOf(path)));
        EXPECT_NE(digest, "D41D8CD98F00B204E9800998ECF8427E");
        EXPECT_TRUE(prompts.errors.empty());
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "neither /proc nor /sys is mounted here";
}

TEST(RunHash, DigestsAFileOf4GiBAndMoreWhole) {
    TempFolder folder;
    const std::string path = folder.File("sparse");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const off_t size = (off_t{1} << 32) + 12345;
        ASSERT_EQ(::ftruncate(fd, size), 0);
        // Bytes at the start, either side of the 4 GiB mark and at the end: none may be lost.
        for (const off_t at : {off_t{0}, (off_t{1} << 32) - 3, (off_t{1} << 32) + 5, size - 1})
            ASSERT_EQ(::pwrite(fd, "data", at == size - 1 ? 1 : 4, at), at == size - 1 ? 1 : 4);
        ::close(fd);
    }
    RecordingPrompts prompts;
    std::string digest;
    ASSERT_TRUE(RunHash(path, digest, prompts));
    EXPECT_EQ(digest, upper(test::Md5sumOf(path)));
}

struct FailureCase {
    const char* name;
    std::string (*prepare)(const TempFolder&);
};

TEST(RunHash, ShowsTheMessageAndKeepsTheCallersValueForFilesItCannotOpen) {
    const FailureCase cases[] = {
        {"missing file", [](const TempFolder& f) { return f.File("gone"); }},
        {"folder",
         [](const TempFolder& f) {
             ::mkdir(f.File("sub").c_str(), 0755);
             return f.File("sub");
         }},
        {"FIFO without a writer (must not hang)",
         [](const TempFolder& f) {
             ::mkfifo(f.File("fifo").c_str(), 0644);
             return f.File("fifo");
         }},
        {"path holding a NUL byte",
         [](const TempFolder& f) {
             test::WriteFile(f.File("a"), "x");
             return f.File("a") + std::string(1, '\0') + "b";
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = c.prepare(folder);
        RecordingPrompts prompts;
        std::string digest = "the caller's value";
        EXPECT_FALSE(RunHash(path, digest, prompts));
        EXPECT_EQ(digest, "the caller's value");
        ASSERT_EQ(prompts.errors.size(), 1u);
        EXPECT_EQ(prompts.errors[0], "Unable to open file " + path +
                                         ". Please check if the file is not being used by another "
                                         "process.");
    }
}

// Holds a lock on a file from another process until the object goes.
class LockHolder {
public:
    LockHolder(const std::string& path, int operation) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            throw std::runtime_error("pipe");
        m_child = ::fork();
        if (m_child == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = (fd >= 0 && ::flock(fd, operation) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char byte;
            ::close(m_release[1]);
            (void)!::read(m_release[0], &byte, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char ok = 'n';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        if (ok != 'y')
            throw std::runtime_error("the other process could not take the lock");
    }
    ~LockHolder() {
        ::close(m_release[1]);
        int status;
        ::waitpid(m_child, &status, 0);
    }

private:
    pid_t m_child = -1;
    int m_release[2] = {-1, -1};
};

TEST(RunHash, CannotDigestAFileAWriterHoldsButSharesItWithReaders) {
    TempFolder folder;
    const std::string path = folder.File("held");
    test::WriteFile(path, "contents");
    {
        // A writer's exclusive lock, as our list and CSV writers take it.
        LockHolder holder(path, LOCK_EX);
        RecordingPrompts prompts;
        std::string digest = "kept";
        EXPECT_FALSE(RunHash(path, digest, prompts));
        EXPECT_EQ(digest, "kept");
        ASSERT_EQ(prompts.errors.size(), 1u);
        EXPECT_EQ(prompts.errors[0], UnableToOpenMessage(path));
    }
    {
        // Another reader ("flock -s", a second verification) stops nothing.
        LockHolder holder(path, LOCK_SH);
        RecordingPrompts prompts;
        std::string digest;
        EXPECT_TRUE(RunHash(path, digest, prompts));
        EXPECT_EQ(digest, upper(test::Md5sumOf(path)));
        EXPECT_TRUE(prompts.errors.empty());
    }
    // Once the writer lets go, the file digests again.
    RecordingPrompts prompts;
    std::string digest;
    EXPECT_TRUE(RunHash(path, digest, prompts));
}

// The tool's digest mode, which digests through the runs' engine.
TEST(DigestTool, AReadErrorAfterTheOpenGivesTheMessageAndNoDigest) {
    TempFolder folder;
    const std::string path = folder.File("failing");
    test::WriteFile(path, test::PseudoRandomBytes(3 << 20, 5));

    const test::CommandResult clean = test::RunCommand({SUMBROOK_BENCH, "digest", path});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.out, upper(test::Md5sumOf(path)) + " *" + path + "\n");

    // The second read of this file fails with EIO (a read on a disk that seeks is a preadv2
    // first); the leak checker cannot run under a tracer.
    const test::CommandResult failed = test::RunCommand(
        {"strace", "-f", "-o", "/dev/null", "-P", path, "-e", "trace=read,preadv2", "-e",
         "inject=read,preadv2:error=EIO:when=2", SUMBROOK_BENCH, "digest", path},
        {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, UnableToOpenMessage(path) + "\n");
}

// Delivers a fixed number of bytes, then nothing; can claim a failed read.
class ShortStream final : public TReadStream {
public:
    ShortStream(std::string bytes, bool failed)
        : m_bytes(std::move(bytes))
        , m_failed(failed) {}
    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        requests.push_back(count);
        const auto got =
            static_cast<std::uint32_t>(std::min<std::size_t>(count, m_bytes.size() - m_at));
        std::memcpy(buffer, m_bytes.data() + m_at, got);
        m_at += got;
        return got;
    }
    bool ReadFailed() const override { return m_failed; }
    std::vector<std::uint32_t> requests;

private:
    std::string m_bytes;
    bool m_failed;
    std::size_t m_at = 0;
};

TEST(DigestStream, GivesNoDigestForAStreamThatFallsShortOrFailedButReadsAsAlways) {
    const std::string bytes = test::PseudoRandomBytes(20000, 9);
    struct Case {
        const char* name;
        std::size_t delivered;
        bool failed;
        bool digests;
    };
    for (const Case& c : {Case{"whole", 20000, false, true}, Case{"short", 15000, false, false},
                          Case{"failed read", 20000, true, false}}) {
        SCOPED_TRACE(c.name);
        ShortStream stream(bytes.substr(0, c.delivered), c.failed);
        const std::optional<std::string> digest = DigestStream(stream, 20000);
        EXPECT_EQ(stream.requests, (std::vector<std::uint32_t>{8192, 8192, 3616}));
        EXPECT_EQ(digest.has_value(), c.digests);
        if (digest) {
            unsigned char expected[16];
            unsigned int length = 0;
            EVP_Digest(bytes.data(), bytes.size(), expected, &length, EVP_md5(), nullptr);
            unsigned char copy[16];
            std::memcpy(copy, expected, 16);
            EXPECT_EQ(*digest, DigestText(copy));
        }
    }
}

} // namespace
} // namespace sumbrook
