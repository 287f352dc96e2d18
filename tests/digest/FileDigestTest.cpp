// One file through the digest engine, as a run of one file digests it: agreement with GNU
// md5sum on real files, files that cannot be opened, and the message the runs show for them.
#include "digest/DigestEngine.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::TempFolder;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

// The file at path digested alone, on an engine of its own.
TDigestResult digestAlone(const std::string& path) {
    TDigestEngine engine;
    engine.Submit(AT_FDCWD, path);
    return engine.Next();
}

TEST(DigestOfOneFile, AgreesWithMd5sumOnRealFiles) {
    TempFolder folder;
    for (const std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, (5u << 20) + 3u}) {
        SCOPED_TRACE(size);
        const std::string path = folder.File("file-" + std::to_string(size));
        test::WriteFile(path, test::PseudoRandomBytes(size, static_cast<unsigned>(size)));
        const TDigestResult result = digestAlone(path);
        ASSERT_EQ(result.outcome, TDigestOutcome::Digested);
        EXPECT_EQ(DigestText(result.digest), upper(test::Md5sumOf(path)));
        EXPECT_EQ(result.size, size);
    }
}

TEST(DigestOfOneFile, GivesUpperCaseHexKeepingLeadingZeros) {
    TempFolder folder;
    test::WriteFile(folder.File("empty"), "");
    const TDigestResult result = digestAlone(folder.File("empty"));
    ASSERT_EQ(result.outcome, TDigestOutcome::Digested);
    EXPECT_EQ(DigestText(result.digest), "D41D8CD98F00B204E9800998ECF8427E");
}

// The kernel's files say nothing true of their size (0 under /proc, a page under /sys): they are
// read to their end, as md5sum reads them.
TEST(DigestOfOneFile, ReadsPseudoFilesToTheirEnd) {
    int checked = 0;
    for (const std::string path : {"/proc/version", "/proc/cmdline", "/sys/kernel/address_bits",
                                   "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        SCOPED_TRACE(path);
        const TDigestResult result = digestAlone(path);
        ASSERT_EQ(result.outcome, TDigestOutcome::Digested);
        EXPECT_EQ(DigestText(result.digest), upper(test::Md5sumOf(path)));
        EXPECT_NE(DigestText(result.digest), "D41D8CD98F00B204E9800998ECF8427E");
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "neither /proc nor /sys is mounted here";
}

struct FailureCase {
    const char* name;
    std::string (*prepare)(const TempFolder&);
};

TEST(DigestOfOneFile, FailsForFilesItCannotOpen) {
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
        EXPECT_EQ(digestAlone(path).outcome, TDigestOutcome::Failed);
        // What the runs show for such a file.
        EXPECT_EQ(UnableToOpenMessage(path), "Unable to open file " + path +
                                                 ". Please check if the file is not being used by "
                                                 "another process.");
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

TEST(DigestOfOneFile, CannotDigestAFileAWriterHoldsButSharesItWithReaders) {
    TempFolder folder;
    const std::string path = folder.File("held");
    test::WriteFile(path, "contents");
    {
        // A writer's exclusive lock, as our list and CSV writers take it.
        LockHolder holder(path, LOCK_EX);
        EXPECT_EQ(digestAlone(path).outcome, TDigestOutcome::Failed);
    }
    {
        // Another reader ("flock -s", a second verification) stops nothing.
        LockHolder holder(path, LOCK_SH);
        const TDigestResult result = digestAlone(path);
        ASSERT_EQ(result.outcome, TDigestOutcome::Digested);
        EXPECT_EQ(DigestText(result.digest), upper(test::Md5sumOf(path)));
    }
    // Once the writer lets go, the file digests again.
    EXPECT_EQ(digestAlone(path).outcome, TDigestOutcome::Digested);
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

} // namespace
} // namespace sumbrook
