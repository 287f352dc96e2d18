// The profile layer: how keys are found and read, how a write changes the file and nothing else,
// and that a write which cannot complete leaves the old file whole.
#include "platform/Profile.h"

#include "support/TestSupport.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::TempFolder;

// Collects the names in a folder, leaving out "." and "..", and gives an empty set when the folder
// cannot be opened. The write tests compare it against a single expected name to show that a write
// leaves no temporary or backup file beside the settings file.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// One row of the read table: content is written byte for byte as the whole file, then
// ReadString(section, key, "<default>") must return expected, so "<default>" in expected means the
// key was not found.
struct ReadCase {
    const char* label;
    std::string content;
    std::string section;
    std::string key;
    std::string expected;
};

// Google Test prints a parameter with this in failure messages; printing only the label keeps the
// long file contents, such as 2047-byte values, out of the output.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.label;
}

class ProfileRead : public testing::TestWithParam<ReadCase> {};

// Each case gets its own temporary folder and file, so no case can see another's contents.
TEST_P(ProfileRead, FindsTheValue) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    test::WriteFile(path, GetParam().content);
    EXPECT_EQ(TProfile(path).ReadString(GetParam().section, GetParam().key, "<default>"),
              GetParam().expected);
}

// A value of length bytes, all 'v', with no line end, '=' or bracket in it, so only its length can
// affect how it is read.
std::string printable(std::size_t length) {
    return std::string(length, 'v');
}

// The name generator returns each label, so labels must be unique and valid test names. The last
// two cases fix the value limit: 2047 bytes come back whole, while 2047 'v' plus a 'w' come back
// as the 2047 'v' alone, so a read keeps at most 2047 bytes of a value.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileRead,
    testing::Values(
        ReadCase{"CrLf", "[Directories]\r\nCREATE=/a b\r\nREAD=/r/\r\n", "Directories", "READ",
                 "/r/"},
        ReadCase{"Lf", "[Directories]\nCREATE=/a\nREAD=/r/\n", "Directories", "CREATE", "/a"},
        ReadCase{"SectionInOtherCase", "[dIRECTORIES]\r\nSave=/s\r\n", "Directories", "Save", "/s"},
        ReadCase{"KeyInOtherCase", "[Directories]\r\nsAVE=/s\r\n", "Directories", "SAVE", "/s"},
        ReadCase{"EmptyValueIsNotMissing", "[Directories]\r\nREAD=\r\n", "Directories", "READ", ""},
        ReadCase{"MissingKey", "[Directories]\r\nREAD=/r\r\n", "Directories", "Save", "<default>"},
        ReadCase{"MissingSection", "[Other]\r\nSave=/s\r\n", "Directories", "Save", "<default>"},
        ReadCase{"KeyOfAnotherSection", "[Other]\r\nSave=/o\r\n[Directories]\r\nREAD=x\r\n",
                 "Directories", "Save", "<default>"},
        ReadCase{"KeyBeforeAnySection", "Save=/o\r\n[Directories]\r\n", "Directories", "Save",
                 "<default>"},
        ReadCase{"NextSectionEndsIt", "[Directories]\r\n[Other]\r\nSave=/o\r\n", "Directories",
                 "Save", "<default>"},
        ReadCase{"CommentIsNoKey", "[Directories]\r\n;Save=/c\r\n", "Directories", ";Save",
                 "<default>"},
        ReadCase{"FirstOfTwo", "[Directories]\r\nSave=/1\r\nSave=/2\r\n", "Directories", "Save",
                 "/1"},
        ReadCase{"PlainBytesNoTrimNoQuotes", "[Directories]\r\nSave= \"/q\" \r\n", "Directories",
                 "Save", " \"/q\" "},
        ReadCase{"EqualsInValue", "[Directories]\r\nSave=a=b\r\n", "Directories", "Save", "a=b"},
        ReadCase{"HighBytes", "[Directories]\r\nSave=/\xe9t\xe9\xff\r\n", "Directories", "Save",
                 "/\xe9t\xe9\xff"},
        ReadCase{"LastLineWithoutEnd", "[Directories]\r\nSave=/z", "Directories", "Save", "/z"},
        ReadCase{"Value2047Whole", "[Directories]\r\nSave=" + printable(2047) + "\r\n",
                 "Directories", "Save", printable(2047)},
        ReadCase{"Value2048Cut", "[Directories]\r\nSave=" + printable(2047) + "w\r\n",
                 "Directories", "Save", printable(2047)}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

// With no file at all, the default comes back unchanged.
TEST(ProfileReadFile, MissingFileGivesTheDefault) {
    const TempFolder folder;
    EXPECT_EQ(TProfile(folder.File("none.ini")).ReadString("Directories", "Save", "/d"), "/d");
}

// A folder with the file's name cannot be read as settings, so the default is returned instead of
// an error.
TEST(ProfileReadFile, FolderInThePlaceOfTheFileGivesTheDefault) {
    const TempFolder folder;
    ASSERT_EQ(::mkdir(folder.File("checker.ini").c_str(), 0700), 0);
    EXPECT_EQ(TProfile(folder.File("checker.ini")).ReadString("Directories", "Save", "/d"), "/d");
}

// A plain blocking open of a FIFO for reading waits for a writer, so this test would hang if
// ReadString opened it that way; passing shows the default comes back at once.
TEST(ProfileReadFile, FifoInThePlaceOfTheFileGivesTheDefaultWithoutWaiting) {
    const TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.File("checker.ini").c_str(), 0600), 0);
    EXPECT_EQ(TProfile(folder.File("checker.ini")).ReadString("Directories", "Save", "/d"), "/d");
}

// The 2047-byte limit applies to the default as well: 3000 'v' given as the default come back as
// 2047.
TEST(ProfileReadFile, DefaultIsCutToo) {
    const TempFolder folder;
    EXPECT_EQ(TProfile(folder.File("none.ini")).ReadString("D", "K", printable(3000)),
              printable(2047));
}

// One row of the write table. The section is always "Directories", after is the whole expected
// file, and a nullopt before means no file exists when the write starts.
struct WriteCase {
    const char* label;
    std::optional<std::string> before; // nullopt: no file yet
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.label;
}

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

// Besides the contents, the folder must hold only checker.ini afterwards, so no helper file from
// the write may be left behind.
TEST_P(ProfileWrite, ChangesOnlyTheKey) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    if (GetParam().before)
        test::WriteFile(path, *GetParam().before);
    TProfile(path).WriteString("Directories", GetParam().key, GetParam().value);
    EXPECT_EQ(test::ReadFile(path), GetParam().after);
    EXPECT_EQ(namesIn(folder.Path()), std::set<std::string>{"checker.ini"});
}

// Holds everything a write must pass through untouched: a comment, another section with its own
// Save key, a line without '=', blank lines, and a key written with spaces around '='.
const std::string kept = "; kept as it is\r\n"
                         "[Other]\r\n"
                         "Save=/other\r\n"
                         "odd line without equals\r\n"
                         "\r\n"
                         "[Directories]\r\n"
                         "READ=/r/\r\n"
                         "\r\n"
                         "[Last]\r\n"
                         "B = 2 \r\n";

// The rows show where a new key goes and which line ending it gets. It follows the file's endings
// (CRLF for a new file, LF for an LF file) and goes after the section's last key line, before any
// blank line ahead of the next section. An unended last line is given an ending before anything is
// added after it, but stays unended when it is itself replaced. A replaced key keeps its spelling:
// "read" rewrites the line "READ".
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileWrite,
    testing::Values(
        WriteCase{"NewFile", std::nullopt, "CREATE", "/a", "[Directories]\r\nCREATE=/a\r\n"},
        WriteCase{"EmptyValueKeepsKeyAndEquals", std::nullopt, "READ", "",
                  "[Directories]\r\nREAD=\r\n"},
        WriteCase{"EmptyFile", "", "Save", "/s", "[Directories]\r\nSave=/s\r\n"},
        WriteCase{"ReplacesKeepingItsSpelling", "[directories]\r\nsave=/old\r\nX=1\r\n", "Save",
                  "/new", "[directories]\r\nsave=/new\r\nX=1\r\n"},
        WriteCase{"ReplacesWithEmpty", "[Directories]\r\nSave=/old\r\n", "Save", "",
                  "[Directories]\r\nSave=\r\n"},
        WriteCase{"KeepsEverythingElse", kept, "Save", "/s",
                  "; kept as it is\r\n[Other]\r\nSave=/other\r\nodd line without equals\r\n\r\n"
                  "[Directories]\r\nREAD=/r/\r\nSave=/s\r\n\r\n[Last]\r\nB = 2 \r\n"},
        WriteCase{"ReplacesInTheMiddle", kept, "read", "/x/",
                  "; kept as it is\r\n[Other]\r\nSave=/other\r\nodd line without equals\r\n\r\n"
                  "[Directories]\r\nREAD=/x/\r\n\r\n[Last]\r\nB = 2 \r\n"},
        WriteCase{"LfFileStaysLf", "[Directories]\nREAD=/r/\n", "Save", "/s",
                  "[Directories]\nREAD=/r/\nSave=/s\n"},
        WriteCase{"AddsTheSection", "[Other]\r\nA=1\r\n", "Save", "/s",
                  "[Other]\r\nA=1\r\n[Directories]\r\nSave=/s\r\n"},
        WriteCase{"EndsAnUnendedLastLine", "[Directories]\r\nREAD=/r/", "Save", "/s",
                  "[Directories]\r\nREAD=/r/\r\nSave=/s\r\n"},
        WriteCase{"AddsSectionAfterUnendedLine", "[Other]\nA=1", "Save", "/s",
                  "[Other]\nA=1\n[Directories]\nSave=/s\n"},
        WriteCase{"ReplacesUnendedLastLine", "[Directories]\r\nSave=/old", "Save", "/n",
                  "[Directories]\r\nSave=/n"},
        WriteCase{"BytesAsTheyAre", "[X]\r\nK=\xff\xfe\r\n", "Save", "/\xe9t\xe9",
                  "[X]\r\nK=\xff\xfe\r\n[Directories]\r\nSave=/\xe9t\xe9\r\n"},
        WriteCase{"LongValueWhole", std::nullopt, "Save", printable(5000),
                  "[Directories]\r\nSave=" + printable(5000) + "\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.label; });

// WriteString works on a const profile. The third write finds the existing section although
// spelled "directories", and adds its key spelled "save" as given. The reads then match either
// spelling, and the empty value reads back as empty rather than as the default.
TEST(ProfileWriteFile, WrittenValuesReadBack) {
    const TempFolder folder;
    const TProfile profile(folder.File("checker.ini"));
    profile.WriteString("Directories", "CREATE", "/c");
    profile.WriteString("Directories", "READ", "");
    profile.WriteString("directories", "save", "/s");
    EXPECT_EQ(test::ReadFile(profile.FileName()),
              "[Directories]\r\nCREATE=/c\r\nREAD=\r\nsave=/s\r\n");
    EXPECT_EQ(profile.ReadString("Directories", "READ", "<default>"), "");
    EXPECT_EQ(profile.ReadString("DIRECTORIES", "SAVE", "<default>"), "/s");
}

// Each bad part throws std::invalid_argument before the file is touched: a line break in any part,
// '=' in the key, an empty key, a key starting with ';', ']' in the section, or an empty section.
// CanHold judges a value only by CR and LF; spaces, tabs, '=', brackets, ';' and high bytes pass.
TEST(ProfileWriteFile, RefusesWhatCannotBeOneLine) {
    const TempFolder folder;
    const TProfile profile(folder.File("checker.ini"));
    test::WriteFile(profile.FileName(), "[Directories]\r\nSave=/old\r\n");
    struct Bad {
        std::string section, key, value;
    };
    for (const Bad& bad : {Bad{"Directories", "Save", "a\nb"}, Bad{"Directories", "Save", "a\rb"},
                           Bad{"Directories", "Sa=ve", "x"}, Bad{"Directories", "", "x"},
                           Bad{"Directories", ";Save", "x"}, Bad{"Dir]", "Save", "x"},
                           Bad{"", "Save", "x"}, Bad{"Dir\nectories", "Save", "x"}}) {
        SCOPED_TRACE(bad.section + "/" + bad.key + "/" + bad.value);
        EXPECT_THROW(profile.WriteString(bad.section, bad.key, bad.value), std::invalid_argument);
    }
    EXPECT_EQ(test::ReadFile(profile.FileName()), "[Directories]\r\nSave=/old\r\n");
    EXPECT_FALSE(TProfile::CanHold("a\nb"));
    EXPECT_FALSE(TProfile::CanHold("a\r"));
    EXPECT_TRUE(TProfile::CanHold("/any \t=[];bytes\xff"));
}

// Only the permission bits are compared, so a rewrite must carry the file's 0640 mode over and not
// take one from the process's umask.
TEST(ProfileWriteFile, KeepsTheFileMode) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    test::WriteFile(path, "[Directories]\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    TProfile(path).WriteString("Directories", "Save", "/s");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The link must still be a link afterwards (lstat), and its relative target, resolved from the
// link's own folder, is the file that changes. Neither folder gains a name.
TEST(ProfileWriteFile, WritesThroughASymbolicLink) {
    const TempFolder folder;
    ASSERT_EQ(::mkdir(folder.File("real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.File("sumbrook").c_str(), 0700), 0);
    test::WriteFile(folder.File("real/target.ini"), "[Other]\r\nA=1\r\n");
    const std::string link = folder.File("sumbrook/checker.ini");
    ASSERT_EQ(::symlink("../real/target.ini", link.c_str()), 0);

    TProfile(link).WriteString("Directories", "Save", "/s");

    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(test::ReadFile(folder.File("real/target.ini")),
              "[Other]\r\nA=1\r\n[Directories]\r\nSave=/s\r\n");
    EXPECT_EQ(namesIn(folder.File("real")), std::set<std::string>{"target.ini"});
    EXPECT_EQ(namesIn(folder.File("sumbrook")), std::set<std::string>{"checker.ini"});
}

// A dangling relative link leads the write to create the file it names, beside the link.
TEST(ProfileWriteFile, DanglingLinkCreatesItsTarget) {
    const TempFolder folder;
    const std::string link = folder.File("checker.ini");
    ASSERT_EQ(::symlink("target.ini", link.c_str()), 0);
    TProfile(link).WriteString("Directories", "Save", "/s");
    EXPECT_EQ(test::ReadFile(folder.File("target.ini")), "[Directories]\r\nSave=/s\r\n");
}

// The message holds the path exactly as passed in, and the error code is ENOENT because the folder
// "missing" does not exist.
TEST(ProfileWriteFile, FailureNamesTheFileAsOpened) {
    const TempFolder folder;
    const std::string path = folder.File("missing/checker.ini");
    try {
        TProfile(path).WriteString("Directories", "Save", "/s");
        FAIL() << "no error";
    } catch (const EProfileError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
        EXPECT_EQ(error.ErrorCode(), ENOENT);
    }
}

// The write must fail with EProfileError and leave the folder and its contents where they are.
TEST(ProfileWriteFile, FolderInThePlaceOfTheFileIsNotReplaced) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    test::WriteFile(path + "/inside", "x");
    EXPECT_THROW(TProfile(path).WriteString("Directories", "Save", "/s"), EProfileError);
    EXPECT_EQ(test::ReadFile(path + "/inside"), "x");
    EXPECT_EQ(namesIn(folder.Path()), std::set<std::string>{"checker.ini"});
}

const std::string oldSettings = "[Directories]\r\nCREATE=/c\r\nREAD=/r/\r\nSave=/s\r\n";

// Exit codes of the children below.
constexpr int Refused = 0;
// Refused is 0, the outcome the child tests expect; the rest tell apart an unexpected success and
// any other failure.
constexpr int Written = 1;
constexpr int OtherFailure = 2;
// Distinct from the other codes so the parent can skip the test rather than fail it.
constexpr int CannotMount = 77;

// Turns one write into a child's exit code. Refused only when EProfileError names this very path;
// any other message or exception counts as OtherFailure, and a completed write as Written.
int writeAndTell(const std::string& path) {
    try {
        TProfile(path).WriteString("Directories", "Save", "/new");
        return Written;
    } catch (const EProfileError& error) {
        return std::string(error.what()) == "Unable to write to " + path ? Refused : OtherFailure;
    } catch (...) {
        return OtherFailure;
    }
}

// As a user who may write the file but not the folder it is in: the file cannot be replaced,
// so it is left exactly as it was and nothing else is left behind.
TEST(ProfileWriteFile, ReadOnlyFolderLeavesTheOldFileWhole) {
    // The folder is 0755 and the file 0666, so a user other than the owner may write the file but
    // cannot create or rename anything in its folder.
    const TempFolder folder;
    const std::string settings = folder.File("sumbrook");
    ASSERT_EQ(::mkdir(settings.c_str(), 0755), 0);
    const std::string path = settings + "/checker.ini";
    test::WriteFile(path, oldSettings);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    test::OpenForReading(folder.Path());

    // Refused rather than Written shows the write is not done in place when the file cannot be
    // replaced; the contents and the listing then prove nothing changed.
    EXPECT_EQ(test::RunUnprivileged([&] { return writeAndTell(path); }), Refused);
    EXPECT_EQ(test::ReadFile(path), oldSettings);
    EXPECT_EQ(namesIn(settings), std::set<std::string>{"checker.ini"});
}

// On a full disk the new contents cannot be written: the old file stays whole. The disk is a
// small tmpfs mounted in a mount namespace of the child's own.
TEST(ProfileWriteFile, FullDiskLeavesTheOldFileWhole) {
    const TempFolder folder;
    const std::string disk = folder.File("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    const std::string path = disk + "/checker.ini";

    // The child takes its own mount namespace, so the tmpfs exists only for it and goes when it
    // exits. Making "/" recursively private first keeps the new mount from propagating to the
    // test's own namespace.
    const pid_t child = ::fork();
    if (child == 0) {
        // Any of these failing, for example without the privilege to unshare, ends the child with
        // CannotMount.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(CannotMount);
        // The old settings are written with plain system calls while the 64 KiB disk still has
        // room.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 ||
            ::write(fd, oldSettings.data(), oldSettings.size()) !=
                static_cast<ssize_t>(oldSettings.size()) ||
            ::close(fd) != 0)
            ::_exit(OtherFailure);
        // Fill the disk to the last byte.
        const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        // Whole blocks are written until one fails, then single bytes until those fail too, so not
        // even part of a block is left for the rewrite.
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, block.data(), 1) > 0) {
        }
        ::close(filler);
        // The outcome only stands if the old file is unchanged and the disk holds just checker.ini
        // and filler; otherwise the child reports OtherFailure.
        const int result = writeAndTell(path);
        if (test::ReadFile(path) != oldSettings || namesIn(disk).size() != 2)
            ::_exit(OtherFailure);
        ::_exit(result);
    }
    // The child must have exited normally; CannotMount skips the test, and any other code but
    // Refused fails it.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CannotMount)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), Refused);
}

} // namespace
} // namespace sumbrook
