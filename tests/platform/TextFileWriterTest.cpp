// TTextFileWriter: the 128-byte hand-over, whole lines gathered, CR LF line ends, writing a file in
// place or replacing it from a hidden file beside it, and their failures.
#include "platform/TextFileWriter.h"

#include "TextFileTestSupport.h"
#include "support/SmallDisk.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using namespace std::string_literals;
using test::IoErrorOf;
using test::ReadFile;
using test::TempFolder;

constexpr TWriteMode Modes[] = {TWriteMode::InPlace, TWriteMode::Replace};

const char* nameOf(TWriteMode mode) {
    return mode == TWriteMode::Replace ? "Replace" : "InPlace";
}

// The path of the one hidden file in folder, the one a replacing writer fills; empty when there
// is none or more than one.
std::string hiddenFileIn(const std::string& folder) {
    std::string found;
    for (const std::string& name : test::NamesIn(folder)) {
        if (name.front() != '.')
            continue;
        if (!found.empty())
            return "";
        found = folder + "/" + name;
    }
    return found;
}

// The file the writer's bytes go to until it is closed.
std::string writtenFile(TWriteMode mode, const TempFolder& folder, const std::string& path) {
    return mode == TWriteMode::Replace ? hiddenFileIn(folder.Path()) : path;
}

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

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

// Replacing, the hidden file holds at each step what the file written in place holds.
TEST_P(WriterHandOver, HandsOverWhenTheBufferFillsAndOnFlush) {
    const std::string bytes = test::PseudoRandomBytes(1000);
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        TTextFileWriter writer(path, mode);
        const std::string writtenTo = writtenFile(mode, folder, path);
        ASSERT_FALSE(writtenTo.empty());
        std::size_t written = 0;
        for (const int step : GetParam().steps) {
            if (step == FlushStep) {
                writer.Flush();
            } else {
                writer.Write(
                    std::string_view(bytes).substr(written, static_cast<std::size_t>(step)));
                written += static_cast<std::size_t>(step);
            }
        }
        EXPECT_EQ(ReadFile(writtenTo), bytes.substr(0, GetParam().onDisk));
        writer.Close();
        EXPECT_EQ(ReadFile(path), bytes.substr(0, written));
        EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"list.md5"});
    }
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

// Gathering whole lines: what is on the disk after each step, the file written in place or the
// hidden file. The steps write lines or parts of one, flush, or let the gathering's wait pass.
enum class GatherStep { Line, Part, Flush, WaitOut };

struct GatherCase {
    const char* name;
    std::vector<std::pair<GatherStep, int>> steps; // with the bytes of a line or part
    std::size_t onDisk;
    bool shortWait = false; // the gathering waits 20 ms, else an hour
};

void PrintTo(const GatherCase& c, std::ostream* out) {
    *out << c.name;
}

class WriterGathering : public testing::TestWithParam<GatherCase> {};

TEST_P(WriterGathering, HandsOverOnlyWholeLinesSeveralAtOnce) {
    using std::chrono::milliseconds;
    const TGathering gathering{100,
                               GetParam().shortWait ? milliseconds(20) : milliseconds(3600000)};
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        TTextFileWriter writer(path, mode, gathering);
        const std::string writtenTo = writtenFile(mode, folder, path);
        ASSERT_FALSE(writtenTo.empty());
        std::string text;
        auto lastLine = std::chrono::steady_clock::now();
        for (const auto& [step, bytes] : GetParam().steps) {
            std::string piece;
            for (int i = 0; i < bytes; ++i)
                piece += static_cast<char>('a' + (text.size() + piece.size()) % 26);
            switch (step) {
            case GatherStep::Line:
                writer.WriteLine(piece);
                text += piece + "\r\n";
                lastLine = std::chrono::steady_clock::now();
                break;
            case GatherStep::Part:
                writer.Write(piece);
                text += piece;
                break;
            case GatherStep::Flush:
                writer.Flush();
                break;
            case GatherStep::WaitOut:
                // Waits for the clock, not for luck: the line ended before is older than the
                // wait once this returns.
                while (std::chrono::steady_clock::now() - lastLine <= gathering.wait)
                    std::this_thread::sleep_for(gathering.wait);
                break;
            }
        }
        const std::string onDisk = ReadFile(writtenTo);
        EXPECT_EQ(onDisk, text.substr(0, GetParam().onDisk));
        EXPECT_TRUE(onDisk.empty() || onDisk.ends_with("\r\n")) << onDisk;
        writer.Close();
        EXPECT_EQ(ReadFile(path), text);
        EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"list.md5"});
    }
}

using enum GatherStep;

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterGathering,
    testing::Values(
        GatherCase{"LinesUnderTheBytesStay", {{Line, 40}, {Line, 40}}, 0},
        GatherCase{"TheLineThatReachesTheBytesTakesAll", {{Line, 40}, {Line, 40}, {Line, 40}}, 126},
        GatherCase{"ALongLineGoesOutWhole", {{Line, 300}}, 302},
        GatherCase{"ALongPartWaitsForItsEnd", {{Line, 10}, {Part, 300}}, 0},
        GatherCase{"ThenGoesOutWithIt", {{Line, 10}, {Part, 300}, {Line, 5}}, 319},
        GatherCase{
            "FlushHandsOverTheWholeLines", {{Line, 10}, {Line, 20}, {Part, 30}, {Flush, 0}}, 34},
        GatherCase{"FlushEmpty", {{Flush, 0}}, 0},
        GatherCase{"FlushThenGatherAgain", {{Line, 10}, {Flush, 0}, {Line, 10}}, 12},
        GatherCase{
            "TheOldestLineWaitedLongEnough", {{Line, 10}, {WaitOut, 0}, {Line, 10}}, 24, true},
        GatherCase{"AWaitIsSeenOnlyAsALineEnds", {{Line, 10}, {WaitOut, 0}}, 0, true}),
    [](const testing::TestParamInfo<GatherCase>& info) { return info.param.name; });

// Gathering, a writer dropped on an error path hands over what it holds, as the buffer does;
// replacing, the hidden file goes and the old file stays.
TEST(TextFileWriter, GatheringDroppedHandsOverInPlaceAndKeepsTheOldFileReplacing) {
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        test::WriteFile(path, "old\r\n");
        {
            TTextFileWriter writer(path, mode, TGathering{1000, std::chrono::hours(1)});
            writer.WriteLine("one");
            writer.Write("tw");
        }
        EXPECT_EQ(ReadFile(path), mode == TWriteMode::Replace ? "old\r\n" : "one\r\ntw");
        EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"list.md5"});
    }
}

TEST(TextFileWriter, EndsEveryLineWithCrLf) {
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        TTextFileWriter writer(path, mode);
        writer.WriteLine("# one");
        writer.WriteLine("");
        writer.Write("ABC");
        writer.WriteLine(" *x");
        writer.Close();
        EXPECT_EQ(ReadFile(path), "# one\r\n\r\nABC *x\r\n");
    }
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
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        const mode_t old = ::umask(027);
        TTextFileWriter(path, mode).Close();
        ::umask(old);
        EXPECT_EQ(statusOf(path).st_mode & 07777, 0640u);
    }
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

// Until the close the old file is as it was; then the hidden file itself takes its name, and
// the old file, still open here, was never written.
TEST(ReplacingWriter, LeavesTheOldFileUntouchedUntilCloseAndReplacesItInOneStep) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    const std::string old(500, 'o');
    test::WriteFile(path, old);
    const TFileHandle oldFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(oldFile.IsOpen());

    TTextFileWriter writer(path, TWriteMode::Replace);
    const std::string hidden = hiddenFileIn(folder.Path());
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(hidden.rfind(folder.File(".list.md5."), 0), 0u) << hidden;
    const std::string text = test::PseudoRandomBytes(300, 2);
    writer.Write(text);
    writer.Flush();
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(ReadFile(hidden), text);
    const ino_t hiddenInode = statusOf(hidden).st_ino;

    writer.Close();
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(statusOf(path).st_ino, hiddenInode);
    EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"list.md5"});
    std::string before(old.size() + 1, '\0');
    const ssize_t got = ::pread(oldFile.Fd(), before.data(), before.size(), 0);
    EXPECT_EQ(before.substr(0, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), old);
}

// A writer that is never closed, on the error path of a run, leaves things as they were.
TEST(ReplacingWriter, DestroyedUnclosedLeavesTheOldFileOrNone) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an old file" : "no file before");
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        if (existed)
            test::WriteFile(path, "old\r\n");
        {
            TTextFileWriter writer(path, TWriteMode::Replace);
            writer.Write(std::string(300, 'n'));
            writer.Write("ABC");
        }
        if (existed) {
            EXPECT_EQ(ReadFile(path), "old\r\n");
            EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"list.md5"});
        } else {
            EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{});
        }
    }
}

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // link → where it points
    std::string path;                                       // the path written
    std::string file;                                       // the file the links lead to
    bool fileExists;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplacingWriterLinks : public testing::TestWithParam<LinkCase> {};

// The file a link leads to is replaced from a hidden file in its own folder; the links stay.
TEST_P(ReplacingWriterLinks, ReplaceTheFileTheyLeadToAndStay) {
    const TempFolder folder;
    ASSERT_EQ(::mkdir(folder.File("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.File("b").c_str(), 0755), 0);
    const LinkCase& c = GetParam();
    const std::string file = folder.File(c.file);
    if (c.fileExists)
        test::WriteFile(file, "old\r\n");
    for (const auto& [link, target] : c.links) {
        const std::string to = target.front() == '/' ? folder.Path() + target : target;
        ASSERT_EQ(::symlink(to.c_str(), folder.File(link).c_str()), 0) << link;
    }
    const std::string fileFolder = file.substr(0, file.rfind('/'));
    const std::set<std::string> before = test::NamesIn(fileFolder);

    TTextFileWriter writer(folder.File(c.path), TWriteMode::Replace);
    writer.Write(std::string(200, 'n'));
    EXPECT_FALSE(hiddenFileIn(fileFolder).empty());
    if (c.fileExists) {
        EXPECT_EQ(ReadFile(file), "old\r\n");
    }
    writer.WriteLine("new");
    writer.Close();

    EXPECT_EQ(ReadFile(file), std::string(200, 'n') + "new\r\n");
    EXPECT_TRUE(S_ISREG(statusOf(file).st_mode));
    for (const auto& [link, target] : c.links) {
        EXPECT_TRUE(S_ISLNK(statusOf(folder.File(link)).st_mode)) << link;
        char read[4096];
        const ssize_t length = ::readlink(folder.File(link).c_str(), read, sizeof read);
        const std::string to = target.front() == '/' ? folder.Path() + target : target;
        EXPECT_EQ(std::string(read, static_cast<std::size_t>(std::max<ssize_t>(length, 0))), to);
    }
    std::set<std::string> after = before;
    after.insert(c.file.substr(c.file.rfind('/') + 1));
    EXPECT_EQ(test::NamesIn(fileFolder), after);
}

// Targets starting with "/" are made absolute in the test's folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacingWriterLinks,
    testing::Values(
        LinkCase{"BesideItsFile", {{"list.md5", "real.md5"}}, "list.md5", "real.md5", true},
        LinkCase{"IntoAnotherFolder",
                 {{"a/list.md5", "../b/real.md5"}},
                 "a/list.md5",
                 "b/real.md5",
                 true},
        LinkCase{"Absolute", {{"a/list.md5", "/b/real.md5"}}, "a/list.md5", "b/real.md5", true},
        LinkCase{"ToALink",
                 {{"list.md5", "a/middle.md5"}, {"a/middle.md5", "../b/real.md5"}},
                 "list.md5",
                 "b/real.md5",
                 true},
        LinkCase{"ToNoFileYet", {{"list.md5", "b/new.md5"}}, "list.md5", "b/new.md5", false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(ReplacingWriter, GivesTheNewFileTheOldOnesOwnerAndPermissionBits) {
    // Narrower than the umask leaves, wider, and with execute bits; the tests run as root, who
    // must leave another user's list that user's.
    for (const mode_t bits : {0600u, 0666u, 0751u}) {
        SCOPED_TRACE(bits);
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        test::WriteFile(path, "old\r\n");
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.c_str(), bits), 0);
        const mode_t old = ::umask(022);
        TTextFileWriter writer(path, TWriteMode::Replace);
        writer.WriteLine("new");
        writer.Close();
        ::umask(old);
        EXPECT_EQ(ReadFile(path), "new\r\n");
        EXPECT_EQ(statusOf(path).st_mode & 07777, bits);
        EXPECT_EQ(statusOf(path).st_uid, 65534u);
        EXPECT_EQ(statusOf(path).st_gid, 65534u);
    }
}

// Another program's lock on the old file, or another writer replacing it, refuses the writer
// as the in-place writer is refused; the old file keeps its contents, and no hidden file stays.
TEST(ReplacingWriter, AHeldFileIsASharingViolationAndKeepsItsContents) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const std::string&)> hold;
    };
    const auto otherProgramsLock = [](int operation) {
        return [operation](const std::string& path) {
            auto held = std::make_shared<TFileHandle>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_EQ(::flock(held->Fd(), operation | LOCK_NB), 0);
            return std::shared_ptr<void>(held);
        };
    };
    const Case cases[] = {
        {"a reader's shared lock", otherProgramsLock(LOCK_SH)},
        {"a writer's exclusive lock", otherProgramsLock(LOCK_EX)},
        {"a replacing writer",
         [](const std::string& path) {
             return std::make_shared<TTextFileWriter>(path, TWriteMode::Replace);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        test::WriteFile(path, "old\r\n");
        std::shared_ptr<void> holder = c.hold(path);
        const auto error = IoErrorOf([&] { TTextFileWriter writer(path, TWriteMode::Replace); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->ErrorCode(), 32);
        EXPECT_STREQ(error->what(), "I/O error 32");
        EXPECT_EQ(error->Path(), path);
        holder.reset();
        EXPECT_EQ(ReadFile(path), "old\r\n");
        EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"list.md5"});
    }
}

bool isUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8() ==
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The hidden file's name is made from the file's, cut short where the whole would be too long
// for a name, and never in the middle of a character.
TEST(ReplacingWriter, ReplacesFilesWithNamesAsLongAsNamesGo) {
    std::string accented;
    while (accented.size() < 254)
        accented += "\xC3\xA9"; // é
    const std::string names[] = {std::string(255, 'n'), accented + "x", std::string(247, 'n'),
                                 std::string(248, 'n')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const TempFolder folder;
        const std::string path = folder.File(name);
        test::WriteFile(path, "old\r\n");
        TTextFileWriter writer(path, TWriteMode::Replace);
        const std::string hidden = hiddenFileIn(folder.Path());
        ASSERT_FALSE(hidden.empty());
        const std::string hiddenName = hidden.substr(folder.Path().size() + 1);
        EXPECT_EQ(hiddenName.rfind("." + name.substr(0, 240), 0), 0u) << hiddenName;
        EXPECT_TRUE(isUtf8(hiddenName)) << hiddenName;
        writer.WriteLine("new");
        writer.Close();
        EXPECT_EQ(ReadFile(path), "new\r\n");
        EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{name});
    }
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

// Replacing, a device is written in place all the same: never replaced by a file.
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
    for (const TWriteMode mode : Modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(mode)) + " " + c.name);
            TTextFileWriter writer(device, mode);
            const auto error = IoErrorOf([&] { c.work(writer); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->ErrorCode(), 101);
            EXPECT_STREQ(error->what(), "Disk full");
            EXPECT_EQ(error->Path(), device);
        }
        EXPECT_TRUE(S_ISCHR(statusOf(device).st_mode));
    }
    if (device != "/dev/full") {
        EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"full"});
    }
}

TEST(ReplacingWriter, WritesAFifoInPlace) {
    const TempFolder folder;
    const std::string path = folder.File("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const TFileHandle reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.IsOpen());
    TTextFileWriter writer(path, TWriteMode::Replace);
    writer.WriteLine("through the pipe");
    writer.Close();
    char got[64];
    const ssize_t length = ::read(reader.Fd(), got, sizeof got);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
              "through the pipe\r\n");
    EXPECT_TRUE(S_ISFIFO(statusOf(path).st_mode));
    EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"pipe"});
}

TEST(TextFileWriter, IsClosedAfterAFailedClose) {
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        TTextFileWriter writer(fullDevice(folder), mode);
        writer.Write("abc");
        EXPECT_TRUE(IoErrorOf([&] { writer.Close(); }));
        EXPECT_FALSE(writer.IsOpen());
    }
}

// On a full disk the hidden file cannot be written: whenever the writing fails, and when the
// writer is given up unclosed, the old file stays byte for byte and the hidden file goes. The
// disk is a small tmpfs of a child's own.
TEST(ReplacingWriter, OnAFullDiskLeavesTheOldFileAndNoHiddenOne) {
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
        {"DestroyedUnclosed", [](TTextFileWriter& w) { w.Write("abc"); }},
    };
    const TempFolder folder;
    const std::string disk = folder.File("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    const std::string old = test::PseudoRandomBytes(5000, 7);
    const test::SmallDiskRun run = test::OnSmallDisk(disk, 64 * 1024, [&] {
        const std::string path = disk + "/list.md5";
        test::WriteFile(path, old);
        test::FillLeaving(disk, 0);
        std::string result;
        for (const Case& c : cases) {
            result += c.name + ": "s;
            {
                TTextFileWriter writer(path, TWriteMode::Replace);
                const auto error = IoErrorOf([&] { c.work(writer); });
                result += error ? error->what() : "no error";
                if (error)
                    result += error->Path() == path ? " at the path" : " at " + error->Path();
                result += writer.IsOpen() ? ", open" : ", closed";
            }
            result += ReadFile(path) == old ? ", old file kept;" : ", old file changed;";
            for (const std::string& name : test::NamesIn(disk))
                result += " " + name;
            result += "\n";
        }
        return result;
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(run.result,
              "Flush: Disk full at the path, open, old file kept; filler list.md5\n"
              "Close: Disk full at the path, closed, old file kept; filler list.md5\n"
              "FullBuffer: Disk full at the path, open, old file kept; filler list.md5\n"
              "DestroyedUnclosed: no error, open, old file kept; filler list.md5\n");
}

TEST(TextFileWriter, OpenFailures) {
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        const TempFolder folder;
        test::WriteFile(folder.File("file"), "x");
        // What the bytes before a NUL would name: a link, which must not be followed.
        ASSERT_EQ(::symlink("linked", folder.File("a").c_str()), 0);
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
            const auto error = IoErrorOf([&] { TTextFileWriter writer(c.path, mode); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->ErrorCode(), c.code);
            EXPECT_STREQ(error->what(), c.message);
            EXPECT_EQ(error->Path(), c.path);
        }
        // The path with a NUL did not reach the system call, which would have created the file
        // "a" leads to; and no hidden file was made.
        EXPECT_EQ(test::NamesIn(folder.Path()), (std::set<std::string>{"a", "file"}));
    }
}

// A chain of links is followed as far as the kernel follows one, 40 links, and no further.
TEST(TextFileWriter, FollowsAsManyLinksAsTheKernelAndNoMore) {
    for (const TWriteMode mode : Modes) {
        for (const int count : {40, 41}) {
            SCOPED_TRACE(std::string(nameOf(mode)) + ", " + std::to_string(count) + " links");
            const TempFolder folder;
            test::WriteFile(folder.File("real.md5"), "old\r\n");
            for (int link = 1; link <= count; ++link) {
                const std::string next =
                    link == count ? "real.md5" : "link" + std::to_string(link + 1);
                ASSERT_EQ(
                    ::symlink(next.c_str(), folder.File("link" + std::to_string(link)).c_str()), 0);
            }
            const std::set<std::string> before = test::NamesIn(folder.Path());
            const std::string path = folder.File("link1");
            const auto error = IoErrorOf([&] {
                TTextFileWriter writer(path, mode);
                writer.WriteLine("new");
                writer.Close();
            });
            if (count == 40) {
                EXPECT_FALSE(error) << error->what();
                EXPECT_EQ(ReadFile(folder.File("real.md5")), "new\r\n");
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->ErrorCode(), ELOOP);
                EXPECT_EQ(error->Path(), path);
                EXPECT_EQ(ReadFile(folder.File("real.md5")), "old\r\n");
            }
            EXPECT_EQ(test::NamesIn(folder.Path()), before);
            EXPECT_TRUE(S_ISLNK(statusOf(path).st_mode));
        }
    }
}

// A link of /proc that names no path, such as a descriptor of a pipe (what /dev/stdout leads
// to), is followed by the kernel: the text goes into the pipe.
TEST(TextFileWriter, WritesThroughALinkOfProcThatNamesAPipe) {
    for (const TWriteMode mode : Modes) {
        SCOPED_TRACE(nameOf(mode));
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const TFileHandle reading(ends[0]);
        const TFileHandle writing(ends[1]);
        const auto error = IoErrorOf([&] {
            TTextFileWriter writer("/proc/self/fd/" + std::to_string(writing.Fd()), mode);
            writer.WriteLine("list");
            writer.Close();
        });
        EXPECT_FALSE(error) << error->what();
        ASSERT_EQ(::fcntl(reading.Fd(), F_SETFL, O_NONBLOCK), 0);
        char read[16] = {};
        const ssize_t got = ::read(reading.Fd(), read, sizeof read);
        EXPECT_EQ(std::string(read, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
                  "list\r\n");
    }
}

// The error names the file the user named, not the hidden file beside it nor where a link leads.
TEST(ReplacingWriter, AnErrorNamesThePathAsGivenNotWhereItsLinkLeads) {
    const TempFolder folder;
    const std::string path = folder.File("list.md5");
    ASSERT_EQ(::symlink("missing/real.md5", path.c_str()), 0);
    const auto error = IoErrorOf([&] { TTextFileWriter writer(path, TWriteMode::Replace); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "File not found");
    EXPECT_EQ(error->Path(), path);
}

// Replacing needs a new file in the folder, so an old file there that may be written is no way
// around the folder's permission, where the in-place writer writes it as it stands.
TEST(TextFileWriter, AFolderWithoutWritePermissionIsAccessDenied) {
    struct Case {
        TWriteMode mode;
        bool fileExists;
        int code; // 0: opened
    };
    const Case cases[] = {
        {TWriteMode::InPlace, false, 5},
        {TWriteMode::Replace, false, 5},
        {TWriteMode::Replace, true, 5},
        {TWriteMode::InPlace, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.mode)) + (c.fileExists ? " over a file" : ""));
        const TempFolder folder;
        const std::string path = folder.File("list.md5");
        if (c.fileExists) {
            test::WriteFile(path, "old\r\n");
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        }
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
        const int code = test::RunUnprivileged([&] {
            const auto error = IoErrorOf([&] { TTextFileWriter writer(path, c.mode); });
            if (!error)
                return 0;
            return error->what() == "File access denied"s && error->Path() == path
                       ? error->ErrorCode()
                       : 1;
        });
        ::chmod(folder.Path().c_str(), 0700);
        EXPECT_EQ(code, c.code);
        if (c.fileExists && c.code != 0) {
            EXPECT_EQ(ReadFile(path), "old\r\n");
        }
        EXPECT_EQ(test::NamesIn(folder.Path()).size(), c.fileExists ? 1u : 0u);
    }
}

} // namespace
} // namespace sumbrook
