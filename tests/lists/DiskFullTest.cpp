// A creation run whose checksum list meets a full disk: the failure is shown as "Disk full."
// through the standard error report, after the list is closed and the cursor is back, and no
// count is shown. What was handed to the file system before the failure stays in the list: every
// byte that fitted, a prefix of the whole list, each whole entry line true by GNU md5sum.
#include "RunFixture.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"
#include "support/SmallDisk.h"

#include <cctype>
#include <sys/stat.h>

namespace sumbrook {
namespace {

constexpr std::size_t DiskSize = 1024 * 1024;
// Each entry line is over 100 bytes, so the whole list is larger than the largest room below.
constexpr int FileCount = 250;

struct RoomCase {
    const char* label;
    std::size_t room; // free bytes on the disk when the run starts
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
};

TEST_P(CreationRunOnAFullDisk, ReportsDiskFullAndKeepsWhatWasHandedOver) {
    const test::TempFolder out; // off the small disk: what the child leaves for the test
    const std::string disk = out.File("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const std::string list = disk + "/list.md5";
    const std::string written = out.File("written.md5");

    const test::SmallDiskRun run = test::OnSmallDisk(disk, DiskSize, [&] {
        test::FillLeaving(disk, GetParam().room);
        std::string summary = Create(list) ? "no error report\n" : "";
        for (const std::string& report : page.errorReports)
            summary += "report: " + report + "\n";
        summary += "busy depth " + std::to_string(page.busyDepth) + "\n";
        summary += "open on the disk:";
        for (const std::string& open : test::DescriptorsIn(disk))
            summary += " " + open;
        summary += "\nmessages shown: " + std::to_string(page.prompts.messages.size()) + "\n";
        test::WriteFile(written, test::ReadFile(list));
        return summary;
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(run.result,
              "report: Disk full.\nbusy depth 0\nopen on the disk:\nmessages shown: 0\n");

    // Every byte that fitted is there, and they begin the whole list.
    const std::string bytes = test::ReadFile(written);
    ASSERT_EQ(bytes.size(), GetParam().room);
    const std::vector<std::string> lines = test::LinesOf(bytes);
    const std::string whole = WholeList(lines.size() > 2 ? lines[2] : "");
    ASSERT_LT(bytes.size(), whole.size()) << "the list fitted on the disk";
    std::size_t differ = 0;
    while (differ < bytes.size() && bytes[differ] == whole[differ])
        ++differ;
    EXPECT_EQ(differ, bytes.size()) << "the list differs from the whole list at byte " << differ;
    if (bytes.empty())
        return;

    EXPECT_EQ(lines[2].rfind("# Generated ", 0), 0u);
    const std::string wholeLines = bytes.substr(0, bytes.rfind("\r\n") + 2);
    ASSERT_GT(test::LinesOf(wholeLines).size(), 4u) << "no whole entry line";
    const std::size_t entries = test::LinesOf(wholeLines).size() - 4;
    const std::string judged = out.File("whole-lines.md5");
    test::WriteFile(judged, wholeLines);
    const test::CommandResult check = test::RunCommand({"md5sum", "-c", "--strict", judged});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    std::size_t confirmed = 0;
    for (std::size_t at = 0; (at = check.out.find(": OK\n", at)) != std::string::npos; ++at)
        ++confirmed;
    EXPECT_EQ(confirmed, entries) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Rooms, CreationRunOnAFullDisk,
                         testing::Values(RoomCase{"NoRoomAtAll", 0},
                                         RoomCase{"RoomForOneBlock", 4096},
                                         RoomCase{"RoomForFiveBlocks", 5 * 4096}),
                         [](const testing::TestParamInfo<RoomCase>& info) {
                             return info.param.label;
                         });

} // namespace
} // namespace sumbrook
