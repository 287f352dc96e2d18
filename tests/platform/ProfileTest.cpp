// The profile layer: how keys are found and read, how a write changes the file and nothing else,
// and that a write which cannot complete leaves the old file whole.
#include "platform/Profile.h"

#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::TempFolder;

// One profile's bytes, the section and key asked for, and the value ReadString must return when
// "<default>" is passed as the default.
struct ReadCase {
    const char* label;
    std::string content;
    std::string section;
    std::string key;
    std::string expected;
};

// gtest prints the case by its label rather than dumping its bytes, which include CR and high
// bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.label;
}

class ProfileRead : public testing::TestWithParam<ReadCase> {};

// Each case gets a fresh file. An expected "<default>" means the key must not be found, so it is
// the default that comes back.
TEST_P(ProfileRead, FindsTheValue) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    test::WriteFile(path, GetParam().content);
    EXPECT_EQ(TProfile(path).ReadString(GetParam().section, GetParam().key, "<default>"),
              GetParam().expected);
}

// A value made only of 'v', so a cut shows up as a shorter run.
std::string printable(std::size_t length) {
    return std::string(length, 'v');
}

// A match on section and key ignores case. The first of two equal keys wins. A ';' at the start
// hides the key. The value is every byte after the first '=', kept as it is. Values are cut to
// 2047 bytes: 2048 bytes read back as 2047.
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

// A missing file is not an error for reading; the default comes back.
TEST(ProfileReadFile, MissingFileGivesTheDefault) {
    const TempFolder folder;
    EXPECT_EQ(TProfile(folder.File("none.ini")).ReadString("Directories", "Save", "/d"), "/d");
}

// A folder with the profile's name is read as no profile at all.
TEST(ProfileReadFile, FolderInThePlaceOfTheFileGivesTheDefault) {
    const TempFolder folder;
    ASSERT_EQ(::mkdir(folder.File("checker.ini").c_str(), 0700), 0);
    EXPECT_EQ(TProfile(folder.File("checker.ini")).ReadString("Directories", "Save", "/d"), "/d");
}

// Opening a FIFO that has no writer blocks a plain open for reading, so this test finishing at all
// shows the reader does not wait on one.
TEST(ProfileReadFile, FifoInThePlaceOfTheFileGivesTheDefaultWithoutWaiting) {
    const TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.File("checker.ini").c_str(), 0600), 0);
    EXPECT_EQ(TProfile(folder.File("checker.ini")).ReadString("Directories", "Save", "/d"), "/d");
}

// The 2047-byte cut applies to the default as well: a 3000-byte default comes back as 2047 bytes.
TEST(ProfileReadFile, DefaultIsCutToo) {
    const TempFolder folder;
    EXPECT_EQ(TProfile(folder.File("none.ini")).ReadString("D", "K", printable(3000)),
              printable(2047));
}

struct WriteCase {
    const char* label;
    // nullopt means the file does not exist yet, which is different from an empty file.
    std::optional<std::string> before; // nullopt: no file yet
    std::string key;
    std::string value;
    // The whole file expected afterwards, byte for byte.
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.label;
}

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

// Every case writes into "Directories". The last check shows the folder holds only the profile, so
// no temporary or backup file is left beside it.
TEST_P(ProfileWrite, ChangesOnlyTheKey) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    if (GetParam().before)
        test::WriteFile(path, *GetParam().before);
    TProfile(path).WriteString("Directories", GetParam().key, GetParam().value);
    EXPECT_EQ(test::ReadFile(path), GetParam().after);
    EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"checker.ini"});
}

// A comment, a same-named key in another section, a line without '=', blank lines and a spaced key
// in a later section. A write must leave every one of them byte for byte.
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

// A new key goes right after the section's last key, before any blank lines. A missing section is
// added at the end. A replaced key keeps its own spelling and the section's. A file's LF line ends
// stay LF, while new files get CR LF. An unended last line is ended before anything is added after
// it, but stays unended if it is the one replaced. Values are written whole, with no 2047 cut.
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

// The third write differs from the section's name only in case, so it lands in the same section.
// Since no key "Save" existed yet, it adds "save" spelled as given.
TEST(ProfileWriteFile, WrittenValuesReadBack) {
    const TempFolder folder;
    const TProfile profile(folder.File("checker.ini"));
    profile.WriteString("Directories", "CREATE", "/c");
    profile.WriteString("Directories", "READ", "");
    profile.WriteString("directories", "save", "/s");
    EXPECT_EQ(test::ReadFile(profile.FileName()),
              "[Directories]\r\nCREATE=/c\r\nREAD=\r\nsave=/s\r\n");
    // An empty value written is found, and reads as "" rather than the default.
    EXPECT_EQ(profile.ReadString("Directories", "READ", "<default>"), "");
    EXPECT_EQ(profile.ReadString("DIRECTORIES", "SAVE", "<default>"), "/s");
}

// Every refused call throws invalid_argument, and the file is compared afterwards to show each
// check comes before anything is written.
TEST(ProfileWriteFile, RefusesWhatCannotBeOneLine) {
    const TempFolder folder;
    const TProfile profile(folder.File("checker.ini"));
    test::WriteFile(profile.FileName(), "[Directories]\r\nSave=/old\r\n");
    struct Bad {
        std::string section, key, value;
    };
    // Refused: a value holding LF or CR; a key with '=', empty, or starting with ';'; a section
    // with ']', empty, or holding a line end.
    for (const Bad& bad : {Bad{"Directories", "Save", "a\nb"}, Bad{"Directories", "Save", "a\rb"},
                           Bad{"Directories", "Sa=ve", "x"}, Bad{"Directories", "", "x"},
                           Bad{"Directories", ";Save", "x"}, Bad{"Dir]", "Save", "x"},
                           Bad{"", "Save", "x"}, Bad{"Dir\nectories", "Save", "x"}}) {
        SCOPED_TRACE(bad.section + "/" + bad.key + "/" + bad.value);
        EXPECT_THROW(profile.WriteString(bad.section, bad.key, bad.value), std::invalid_argument);
    }
    EXPECT_EQ(test::ReadFile(profile.FileName()), "[Directories]\r\nSave=/old\r\n");
    // Only line ends keep a value out. '=', brackets, ';', tab and high bytes are all accepted.
    EXPECT_FALSE(TProfile::CanHold("a\nb"));
    EXPECT_FALSE(TProfile::CanHold("a\r"));
    EXPECT_TRUE(TProfile::CanHold("/any \t=[];bytes\xff"));
}

// A rewritten file keeps the old file's permission bits rather than getting new defaults.
TEST(ProfileWriteFile, KeepsTheFileMode) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    test::WriteFile(path, "[Directories]\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    TProfile(path).WriteString("Directories", "Save", "/s");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(ProfileWriteFile, WritesThroughASymbolicLink) {
    const TempFolder folder;
    ASSERT_EQ(::mkdir(folder.File("real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.File("sumbrook").c_str(), 0700), 0);
    test::WriteFile(folder.File("real/target.ini"), "[Other]\r\nA=1\r\n");
    const std::string link = folder.File("sumbrook/checker.ini");
    // The relative target is resolved from the link's own folder, "sumbrook", up to "real".
    ASSERT_EQ(::symlink("../real/target.ini", link.c_str()), 0);

    // The write lands in the target's file, and the link stays a link rather than being replaced
    // by a regular file.
    TProfile(link).WriteString("Directories", "Save", "/s");

    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(test::ReadFile(folder.File("real/target.ini")),
              "[Other]\r\nA=1\r\n[Directories]\r\nSave=/s\r\n");
    // Neither folder gains a file, so any temporary file used for the write is gone afterwards.
    EXPECT_EQ(test::NamesIn(folder.File("real")), std::set<std::string>{"target.ini"});
    EXPECT_EQ(test::NamesIn(folder.File("sumbrook")), std::set<std::string>{"checker.ini"});
}

// A link to a file that does not exist yet creates the file under the name the link gives,
// relative to the link's folder.
TEST(ProfileWriteFile, DanglingLinkCreatesItsTarget) {
    const TempFolder folder;
    const std::string link = folder.File("checker.ini");
    ASSERT_EQ(::symlink("target.ini", link.c_str()), 0);
    TProfile(link).WriteString("Directories", "Save", "/s");
    EXPECT_EQ(test::ReadFile(folder.File("target.ini")), "[Directories]\r\nSave=/s\r\n");
}

// The folder is missing. The message names the path as it was given, and ErrorCode carries the
// errno, ENOENT here.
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

// With a folder at the profile's path, the write throws, and the folder and its contents are left
// in place.
TEST(ProfileWriteFile, FolderInThePlaceOfTheFileIsNotReplaced) {
    const TempFolder folder;
    const std::string path = folder.File("checker.ini");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    test::WriteFile(path + "/inside", "x");
    EXPECT_THROW(TProfile(path).WriteString("Directories", "Save", "/s"), EProfileError);
    EXPECT_EQ(test::ReadFile(path + "/inside"), "x");
    EXPECT_EQ(test::NamesIn(folder.Path()), std::set<std::string>{"checker.ini"});
}

// A link is followed only into a folder no one else can change; any other is refused whole,
// for reading and writing alike, and what it leads to is left as it is.
TEST(ProfileLinks, LinkIntoAFolderOthersCouldChangeIsNeitherReadNorWritten) {
    // A folder that others could change, described by its mode and owner. needsRoot marks the case
    // whose chown to another user needs privilege.
    struct Case {
        const char* label;
        mode_t mode;
        uid_t owner;
        bool needsRoot;
    };
    const Case cases[] = {
        {"all may write", 0777, 0, false},
        {"all may write, sticky as /tmp", 01777, 0, false},
        {"its group may write", 0770, 0, false},
        {"another user's", 0700, 65534, true},
    };
    const std::string target = "[Directories]\r\nSave=/theirs\r\n";
    // The second pass reaches the target through own/hop.ini. A link chain is then judged by the
    // folder it ends in, not by the folder of its first link.
    for (const bool throughAnotherLink : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) +
                         (throughAnotherLink ? ", through a second link" : ""));
            // Without root the other user's folder cannot be set up, so that case is left out.
            if (c.needsRoot && ::geteuid() != 0)
                continue;
            const TempFolder folder;
            const std::string open = folder.File("open");
            ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
            // mkdir's mode is masked by the umask, so the mode is set separately to get it
            // exactly.
            ASSERT_EQ(::chmod(open.c_str(), c.mode), 0);
            test::WriteFile(open + "/target.ini", target);
            // The target is written first, while the folder is still the test's own.
            ASSERT_EQ(::chown(open.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::mkdir(folder.File("own").c_str(), 0700), 0);
            const std::string link = folder.File("own/checker.ini");
            if (throughAnotherLink) {
                ASSERT_EQ(::symlink("../open/target.ini", folder.File("own/hop.ini").c_str()), 0);
                ASSERT_EQ(::symlink("hop.ini", link.c_str()), 0);
            } else {
                ASSERT_EQ(::symlink((open + "/target.ini").c_str(), link.c_str()), 0);
            }
            const TProfile profile(link);

            // Reading refuses silently: the default comes back, not "/theirs".
            EXPECT_EQ(profile.ReadString("Directories", "Save", "<default>"), "<default>");
            // The refusal names the folder others could change, not the link or the file.
            const std::string refusal = open + " is writable by others";
            try {
                // CheckUsable raises the same refusal that reads pass over silently.
                profile.CheckUsable();
                ADD_FAILURE() << "CheckUsable let it pass";
            } catch (const EProfileRefused& error) {
                EXPECT_EQ(std::string(error.what()), refusal);
            }
            try {
                profile.WriteString("Directories", "Save", "/ours");
                ADD_FAILURE() << "WriteString wrote it";
            } catch (const EProfileRefused& error) {
                EXPECT_EQ(std::string(error.what()), refusal);
            }
            // The target keeps its bytes, and no file is left in the folder others could change.
            EXPECT_EQ(test::ReadFile(open + "/target.ini"), target);
            EXPECT_EQ(test::NamesIn(open), std::set<std::string>{"target.ini"});
        }
    }
}

// The limit on a file's size: a file of exactly MaxFileSize bytes is a profile, one byte more
// is not, whether it is reached directly or through a link; and no write goes past it.
TEST(ProfileLimits, FileOverTheLimitIsNeitherReadNorWritten) {
    // A real profile, padded with line feeds to the exact size under test.
    const std::string head = "[Directories]\r\nSave=/big\r\n";
    for (const bool throughALink : {false, true}) {
        for (const off_t size : {TProfile::MaxFileSize, TProfile::MaxFileSize + 1}) {
            const bool over = size > TProfile::MaxFileSize;
            SCOPED_TRACE(std::to_string(size) +
                         (throughALink ? " bytes, through a link" : " bytes"));
            const TempFolder folder;
            std::string bytes = head;
            // The padding is empty lines, so the key stays readable at any size.
            bytes.resize(static_cast<std::size_t>(size), '\n');
            test::WriteFile(folder.File("real.ini"), bytes);
            const std::string path = folder.File("checker.ini");
            if (throughALink) {
                ASSERT_EQ(::symlink("real.ini", path.c_str()), 0);
            } else {
                // A rename rather than a second write keeps the link case and the direct case the
                // same file.
                ASSERT_EQ(::rename(folder.File("real.ini").c_str(), path.c_str()), 0);
            }
            const TProfile profile(path);

            // Past the limit a read gives the default; it does not throw.
            EXPECT_EQ(profile.ReadString("Directories", "Save", "<default>"),
                      over ? "<default>" : "/big");
            if (over) {
                EXPECT_THROW(profile.CheckUsable(), EProfileRefused);
                try {
                    profile.WriteString("Directories", "READ", "/r/");
                    ADD_FAILURE() << "WriteString wrote it";
                } catch (const EProfileRefused& error) {
                    // The message names the path as opened, which is the link in the link case.
                    EXPECT_EQ(std::string(error.what()), path + " is too large");
                }
                EXPECT_EQ(test::ReadFile(path), bytes);
            } else {
                EXPECT_NO_THROW(profile.CheckUsable());
                // A value of the same length keeps the file at the limit; a new key would not.
                profile.WriteString("Directories", "Save", "/BIG");
                EXPECT_EQ(profile.ReadString("Directories", "Save", "<default>"), "/BIG");
                EXPECT_THROW(profile.WriteString("Directories", "READ", "/r/"), EProfileRefused);
                // The refused write left the file at its size, with nothing appended.
                EXPECT_EQ(test::ReadFile(path).size(), static_cast<std::size_t>(size));
            }
        }
    }
}

// Three keys, so a rewrite must carry CREATE and READ along unchanged.
const std::string oldSettings = "[Directories]\r\nCREATE=/c\r\nREAD=/r/\r\nSave=/s\r\n";

// Exit codes of the children below.
constexpr int Refused = 0;
// The child can only pass back an int, so the outcomes are coded as exit codes.
constexpr int Written = 1;
constexpr int OtherFailure = 2;

// Only an EProfileError whose message names this path counts as the expected refusal. Any other
// error or exception is OtherFailure, so it cannot pass as Refused.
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
// so it is left exactly as it was, and nothing else is left behind; where there was no file,
// none is made.
TEST(ProfileWriteFile, ReadOnlyFolderLeavesTheOldFileWhole) {
    // Both with an old file and with none, since the write must create the file in one case and
    // replace it in the other.
    for (const bool oldFileThere : {true, false}) {
        SCOPED_TRACE(oldFileThere ? "an old file" : "no file yet");
        const TempFolder folder;
        const std::string settings = folder.File("sumbrook");
        // Others may read the folder but not write it, so the unprivileged child cannot create or
        // rename files in it.
        ASSERT_EQ(::mkdir(settings.c_str(), 0755), 0);
        const std::string path = settings + "/checker.ini";
        if (oldFileThere) {
            test::WriteFile(path, oldSettings);
            // The file itself is writable by anyone, so only the folder stands in the way.
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        }
        test::OpenForReading(folder.Path());

        // The write must fail as a refusal, not succeed by rewriting the open file in place.
        EXPECT_EQ(test::RunUnprivileged([&] { return writeAndTell(path); }), Refused);
        if (oldFileThere) {
            EXPECT_EQ(test::ReadFile(path), oldSettings);
        }
        // No file appears, with or without an old one.
        EXPECT_EQ(test::NamesIn(settings),
                  oldFileThere ? std::set<std::string>{"checker.ini"} : std::set<std::string>{});
    }
}

// A value long enough that the new file needs one block more than the old one has: a file
// rewritten in place would get its own block back and run out half way.
const std::string longValue(5000, 'v');

// Any other failure carries its message along, so a failed expectation shows what was said.
std::string writeLongAndTell(const std::string& path) {
    try {
        TProfile(path).WriteString("Directories", "Save", longValue);
        return "written";
    } catch (const EProfileError& error) {
        const std::string text = error.what();
        return text == "Unable to write to " + path ? "refused" : "other failure: " + text;
    }
}

struct FullDiskCase {
    const char* label;
    // Counted in 4096-byte steps. The middle case may go either way, so it has no required
    // outcome.
    std::size_t room; // free bytes when the write starts
    const char* must; // what the write must say: "refused", "written", or either when null
};

// No room must refuse. Room for two blocks must write. In between, either outcome is accepted, as
// long as the file is left whole.
const FullDiskCase fullDiskCases[] = {
    {"no room", 0, "refused"},
    {"room for less than the new file", 4096, nullptr},
    {"room for the new file", 2 * 4096, "written"},
};

// Writes the long value on a small disk filled to the room given, with the old file there
// when given; returns what the write said and the names left on the disk, and copies the file
// (when there is one) to copy.
test::SmallDiskRun writeOnAFullDisk(const std::string& disk, const std::optional<std::string>& old,
                                    std::size_t room, const std::string& copy) {
    // The child mounts a 64 KiB disk at disk and runs the work there. mounted tells whether that
    // was possible.
    return test::OnSmallDisk(disk, 64 * 1024, [&] {
        const std::string path = disk + "/checker.ini";
        if (old)
            test::WriteFile(path, *old);
        // The disk is filled after the old file is written, so the old file already holds its
        // blocks and the new one must find its own.
        test::FillLeaving(disk, room);
        // NamesIn gives a sorted set, so the names come out in order, as in "checker.ini filler".
        std::string result = writeLongAndTell(path) + ", leaving";
        for (const std::string& name : test::NamesIn(disk))
            result += " " + name;
        // The file is copied out to the test's own folder, so it can still be read once the
        // child's disk is gone.
        if (::access(path.c_str(), F_OK) == 0)
            test::WriteFile(copy, test::ReadFile(path));
        return result;
    });
}

// On a full disk the new contents cannot be written: the old file stays whole, byte for byte;
// with room for the new file it is written whole. The disk is a small tmpfs of a child's own.
TEST(ProfileWriteFile, FullDiskLeavesTheOldFileWhole) {
    // The old settings with only Save changed, to 5000 bytes.
    const std::string newSettings =
        "[Directories]\r\nCREATE=/c\r\nREAD=/r/\r\nSave=" + longValue + "\r\n";
    for (const FullDiskCase& c : fullDiskCases) {
        SCOPED_TRACE(c.label);
        const TempFolder folder;
        const std::string disk = folder.File("disk");
        ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
        const std::string copy = folder.File("after.ini");
        const test::SmallDiskRun run = writeOnAFullDisk(disk, oldSettings, c.room, copy);
        if (!run.mounted)
            GTEST_SKIP() << "no mount namespace for a small tmpfs here";
        // The outcome is the text before the first comma: "written", "refused", or "other failure:
        // ...".
        const std::string said = run.result.substr(0, run.result.find(','));
        if (c.must) {
            EXPECT_EQ(said, c.must);
        }
        // Whatever the outcome, only the profile and the filler remain, so no half-written
        // temporary file is left.
        EXPECT_EQ(run.result, said + ", leaving checker.ini filler");
        // The file is either the old one or the new one entire, never a mixture.
        EXPECT_EQ(test::ReadFile(copy), said == "written" ? newSettings : oldSettings);
    }
}

// The first write ever, on a full disk: no file at all, or a whole one.
TEST(ProfileWriteFile, FirstWriteOnAFullDiskLeavesNoFileOrAWholeOne) {
    // The same rooms, with no file before the write.
    for (const FullDiskCase& c : fullDiskCases) {
        SCOPED_TRACE(c.label);
        const TempFolder folder;
        const std::string disk = folder.File("disk");
        ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
        const std::string copy = folder.File("after.ini");
        const test::SmallDiskRun run = writeOnAFullDisk(disk, std::nullopt, c.room, copy);
        if (!run.mounted)
            GTEST_SKIP() << "no mount namespace for a small tmpfs here";
        const std::string said = run.result.substr(0, run.result.find(','));
        if (c.must) {
            EXPECT_EQ(said, c.must);
        }
        if (said == "written") {
            EXPECT_EQ(run.result, "written, leaving checker.ini filler");
            EXPECT_EQ(test::ReadFile(copy), "[Directories]\r\nSave=" + longValue + "\r\n");
        } else {
            // A refused first write leaves no profile at all, not an empty or partial one.
            EXPECT_EQ(run.result, "refused, leaving filler");
        }
    }
}

} // namespace
} // namespace sumbrook
