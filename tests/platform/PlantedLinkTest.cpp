// The writers and a symbolic link another user planted: followed only where the kernel's
// fs.protected_symlinks would follow it, whatever that setting holds, and refused otherwise with
// nothing written anywhere, both by TTextFileWriter and by the real program's --create.
#include "TextFileTestSupport.h"
#include "platform/TextFileWriter.h"
#include "support/ForeignLinks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::IoErrorOf;
using test::ReadFile;
using test::TempFolder;

// Bytes no writer would write, a CR LF and a NUL among them.
const std::string Precious = std::string("precious\r\nphoto\0bytes", 21);

struct PlantedCase {
    const char* name;
    mode_t folderMode;   // the folder the link is planted in
    uid_t folderOwner;   // its owner; its group is the planter's where the owner is root
    bool plantedByUs;    // the link is the writer's own, not the planter's
    bool throughOwnLink; // the path written is an own link to the planted one
    bool followed;
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.name;
}

// folder/precious.txt, the file the links lead to, and folder/shared, where the link
// folder/shared/photos.md5 is planted; folder/mine.md5 is the writer's own link to it.
class PlantedLinkFolders {
protected:
    // Lays the folders out afresh for c; false when the link could not be planted.
    bool Prepare(const PlantedCase& c) {
        folder = std::make_unique<TempFolder>();
        throughOwnLink = c.throughOwnLink;
        precious = folder->File("precious.txt");
        shared = folder->File("shared");
        link = shared + "/photos.md5";
        test::WriteFile(precious, Precious);
        if (::mkdir(shared.c_str(), 0700) != 0 ||
            ::chown(shared.c_str(), c.folderOwner, test::Planter) != 0 ||
            ::chmod(shared.c_str(), c.folderMode) != 0)
            return false;
        test::OpenForReading(folder->Path());
        ::chmod(shared.c_str(), c.folderMode); // as it was before the folder was opened
        const bool planted = c.plantedByUs ? ::symlink(precious.c_str(), link.c_str()) == 0
                                           : test::PlantLink(precious, link);
        if (!planted)
            return false;
        if (c.throughOwnLink && ::symlink(link.c_str(), folder->File("mine.md5").c_str()) != 0)
            return false;
        before = test::NamesIn(folder->Path());
        return true;
    }
    std::string Written() const { return throughOwnLink ? folder->File("mine.md5") : link; }
    // Nothing beside the links or the file they lead to: no hidden file, no new list.
    void ExpectNoFileAdded() const {
        EXPECT_EQ(test::NamesIn(folder->Path()), before);
        EXPECT_EQ(test::NamesIn(shared), std::set<std::string>{"photos.md5"});
        struct stat status {};
        ASSERT_EQ(::lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }

    std::unique_ptr<TempFolder> folder;
    std::string precious, shared, link;
    std::set<std::string> before;
    bool throughOwnLink = false;
};

class PlantedLink : public PlantedLinkFolders, public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLink, IsFollowedOnlyWhereTheKernelWouldFollowIt) {
    const PlantedCase& c = GetParam();
    for (const char setting : {'0', '1'}) {
        for (const TWriteMode mode : {TWriteMode::InPlace, TWriteMode::Replace}) {
            SCOPED_TRACE(std::string("fs.protected_symlinks = ") + setting +
                         (mode == TWriteMode::Replace ? ", replacing" : ", in place"));
            const test::ProtectedSymlinks held(setting);
            if (!held.Problem().empty())
                GTEST_SKIP() << held.Problem();
            ASSERT_TRUE(Prepare(c));

            const auto error = IoErrorOf([&] {
                TTextFileWriter writer(Written(), mode);
                writer.WriteLine("list");
                writer.Close();
            });
            if (c.followed) {
                EXPECT_FALSE(error) << error->what();
                EXPECT_EQ(ReadFile(precious), "list\r\n");
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->ErrorCode(), 5);
                EXPECT_STREQ(error->what(), "File access denied");
                EXPECT_EQ(error->Path(), Written());
                EXPECT_EQ(ReadFile(precious), Precious);
            }
            ExpectNoFileAdded();
        }
    }
}

// A folder only its owner may write is one where nobody else could have made the link; a sticky
// one lets nobody but the folder's owner replace the links of others.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLink,
    testing::Values(
        PlantedCase{"StickyWorldWritable", 01777, 0, false, false, false},
        PlantedCase{"StickyWorldWritableThroughAnOwnLink", 01777, 0, false, true, false},
        PlantedCase{"WorldWritable", 0777, 0, false, false, false},
        PlantedCase{"GroupWritable", 0775, 0, false, false, false},
        PlantedCase{"StickyWorldWritableOfThePlanter", 01777, test::Planter, false, false, true},
        PlantedCase{"OnlyThePlantersToWrite", 0755, test::Planter, false, false, true},
        PlantedCase{"OwnLinkInAStickyWorldWritableFolder", 01777, 0, true, false, true}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return info.param.name; });

class PlantedLinkCommand : public PlantedLinkFolders, public testing::Test {};

// A script's list goes through the same writer: the program refuses the link, says so and
// ends with 2, and the file the link leads to keeps every byte.
TEST_F(PlantedLinkCommand, CreateRefusesALinkInAStickyFolderAndWritesNothing) {
    const TempFolder photos;
    test::WriteFile(photos.File("a.jpg"), "jpeg");
    for (const char setting : {'0', '1'}) {
        SCOPED_TRACE(std::string("fs.protected_symlinks = ") + setting);
        const test::ProtectedSymlinks held(setting);
        if (!held.Problem().empty())
            GTEST_SKIP() << held.Problem();
        ASSERT_TRUE(Prepare({"StickyWorldWritable", 01777, 0, false, false, false}));

        const test::CommandResult run = test::RunCommand(
            {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
             SUMBROOK_PROGRAM, "--create", link, photos.Path()});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "sumbrook: File access denied.\n" + link + "\n");
        EXPECT_EQ(ReadFile(precious), Precious);
        ExpectNoFileAdded();
        EXPECT_EQ(test::NamesIn(photos.Path()), std::set<std::string>{"a.jpg"});
    }
}

} // namespace
} // namespace sumbrook
