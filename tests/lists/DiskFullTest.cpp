// A creation run whose checksum list meets a full disk: the failure is shown as "Disk full." and
// the list's path through the standard error report, after the list is closed and the cursor is
// back, and no count is shown nor the list's path as saved. The list is written to a hidden file
// beside the old one, which takes its place only when whole: a run that meets the full disk leaves
// the old list byte for byte, or no list where there was none, and nothing else; with room for it,
// the new list replaces the old one, each entry true by GNU md5sum.
#include "RunFixture.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"
#include "support/SmallDisk.h"

#include <cctype>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace sumbrook {
namespace {

constexpr std::size_t DiskSize = 1024 * 1024;
// Each entry line is over 100 bytes, so the whole list is larger than the rooms below that are
// not meant to hold it.
constexpr int FileCount = 250;

struct RoomCase {
    const char* label;
    std::size_t room; // free bytes on the disk when the run starts
    bool fits;        // room for the whole list
};

void PrintTo(const RoomCase& c, std::ostream* out) {
    *out << c.label;
}

// The digests GNU md5sum gives the files, in upper case, asked of one md5sum for all of them.
std::vector<std::string> md5sumsOf(const std::vector<std::string>& paths) {
    std::vector<std::string> command = {"md5sum", "--"};
    command.insert(command.end(), paths.begin(), paths.end());
    const test::CommandResult result = test::RunCommand(command);
    if (result.exitCode != 0)
        throw std::runtime_error("md5sum failed: " + result.err);
    std::vector<std::string> digests;
    for (std::size_t start = 0; start < result.out.size();) {
        digests.push_back(test::UpperHex(result.out.substr(start, 32)));
        const std::size_t end = result.out.find('\n', start);
        start = end == std::string::npos ? result.out.size() : end + 1;
    }
    return digests;
}

class CreationRunOnAFullDisk : public test::RunTest, public testing::WithParamInterface<RoomCase> {
protected:
    void SetUp() override {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < FileCount; ++i) {
            const std::string number = std::to_string(1000 + i);
            files.emplace_back("entry " + number + " with a name long enough to fill a disk.dat",
                               test::PseudoRandomBytes(50 + static_cast<std::size_t>(i),
                                                       static_cast<unsigned>(i)));
        }
        MakeFiles(files);
        SelectAll();
    }

    // The whole list the run would have written with room enough, its date line taken from
    // the list written.
    std::string WholeList(const std::string& dateLine) {
        std::vector<std::string> paths;
        for (const std::string& name : page.items)
            paths.push_back(folder.File(name));
        std::string list =
            std::string(HeaderLine1) + "\r\n" + HeaderLine2() + "\r\n" + dateLine + "\r\n\r\n";
        const std::vector<std::string> digests = md5sumsOf(paths);
        EXPECT_EQ(digests.size(), paths.size());
        for (std::size_t i = 0; i < digests.size() && i < paths.size(); ++i)
            list += EntryLine(digests[i], paths[i]) + "\r\n";
        return list;
    }

    // An older list of the same files, their digests long out of date.
    std::string OlderList() const {
        std::string list = std::string(HeaderLine1) + "\r\n# an older list\r\n\r\n";
        for (const std::string& name : page.items)
            list += EntryLine(std::string(32, '0'), folder.File(name)) + "\r\n";
        return list;
    }

    // Runs the creation run with its list on a small disk filled to the case's room, the old
    // list there first when there is one. Returns what the run showed, what it left open and the
    // names it left on the disk, as seen from the child that has the disk; the list, if any, is
    // copied to the file written.
    test::SmallDiskRun CreateOnTheDisk(const std::optional<std::string>& old) {
        return test::OnSmallDisk(disk, DiskSize, [&] {
            if (old)
                test::WriteFile(list, *old);
            test::FillLeaving(disk, GetParam().room);
            std::string summary = Create(list) ? "no error report\n" : "";
            for (const std::string& report : page.errorReports)
                summary += "report: " + report + "\n";
            summary += "busy depth " + std::to_string(page.busyDepth) + "\n";
            summary += "open on the disk:";
            for (const std::string& open : test::DescriptorsIn(disk))
                summary += " " + open;
            summary += "\nmessages shown: " + std::to_string(page.prompts.messages.size()) + "\n";
            summary += "save label: " + page.saveLabel + "\n";
            summary += "left on the disk:";
            for (const std::string& name : test::NamesIn(disk))
                summary += " " + name;
            summary += "\n";
            if (::access(list.c_str(), F_OK) == 0)
                test::WriteFile(written, test::ReadFile(list));
            return summary;
        });
    }

    // What the child shows of a run that met the full disk.
    std::string DiskFullSummary(const std::string& leftOnTheDisk) const {
        return "report: Disk full.\n" + list +
               "\nbusy depth 0\nopen on the disk:\nmessages shown: 0\nsave label: \n"
               "left on the disk: " +
               leftOnTheDisk + "\n";
    }

    // The run wrote the whole list, and md5sum finds every entry true.
    void ExpectTheWholeList(const std::string& result) {
        EXPECT_EQ(result, "no error report\nbusy depth 0\nopen on the disk:\nmessages shown: 1\n"
                          "save label: " +
                              list + "\nleft on the disk: filler list.md5\n");
        const std::string bytes = test::ReadFile(written);
        const std::vector<std::string> lines = test::LinesOf(bytes);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[2].rfind("# Generated ", 0), 0u);
        EXPECT_EQ(bytes, WholeList(lines[2]));
        const test::CommandResult check = test::RunCommand({"md5sum", "-c", "--strict", written});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        std::size_t confirmed = 0;
        for (std::size_t at = 0; (at = check.out.find(": OK\n", at)) != std::string::npos; ++at)
            ++confirmed;
        EXPECT_EQ(confirmed, static_cast<std::size_t>(FileCount)) << check.out;
    }

    const test::TempFolder out; // off the small disk: what the child leaves for the test
    const std::string disk = out.File("disk");
    const std::string list = disk + "/list.md5";
    const std::string written = out.File("written.md5");
};

TEST_P(CreationRunOnAFullDisk, KeepsTheOldListByteForByteOrReplacesItWhole) {
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const std::string old = OlderList();
    const test::SmallDiskRun run = CreateOnTheDisk(old);
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    if (GetParam().fits) {
        ExpectTheWholeList(run.result);
        return;
    }
    EXPECT_EQ(run.result, DiskFullSummary("filler list.md5"));
    EXPECT_EQ(test::ReadFile(written), old);
    ASSERT_LT(GetParam().room, WholeList("# Generated at some time").size())
        << "the list fitted on the disk";
}

TEST_P(CreationRunOnAFullDisk, WithNoListBeforeLeavesNoListOrAWholeOne) {
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const test::SmallDiskRun run = CreateOnTheDisk(std::nullopt);
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    if (GetParam().fits) {
        ExpectTheWholeList(run.result);
        return;
    }
    EXPECT_EQ(run.result, DiskFullSummary("filler"));
    EXPECT_NE(::access(written.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Rooms, CreationRunOnAFullDisk,
                         testing::Values(RoomCase{"NoRoomAtAll", 0, false},
                                         RoomCase{"RoomForOneBlock", 4096, false},
                                         RoomCase{"RoomForFiveBlocks", 5 * 4096, false},
                                         RoomCase{"RoomForTheWholeList", 64 * 4096, true}),
                         [](const testing::TestParamInfo<RoomCase>& info) {
                             return info.param.label;
                         });

} // namespace
} // namespace sumbrook
