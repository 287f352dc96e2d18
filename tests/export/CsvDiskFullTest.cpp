// The comma-separated export meeting a full disk: "Disk full." through the standard error
// report, after the file is closed and the cursor is back; every byte that fitted stays in the
// file, and they begin the whole export.
#include "ExportTestSupport.h"
#include "export/CsvExport.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sumbrook {
namespace {

using test::RecordingPage;

constexpr std::size_t DiskSize = 1024 * 1024;
// Each line is over 45 bytes, so the whole export is larger than the largest room below.
constexpr int ResultCount = 1000;

struct RoomCase {
    const char* label;
    std::size_t room; // free bytes on the disk when the export starts
};

void PrintTo(const RoomCase& c, std::ostream* out) {
    *out << c.label;
}

class CsvExportOnAFullDisk : public testing::TestWithParam<RoomCase> {
protected:
    void SetUp() override {
        std::vector<std::string> lines;
        for (int i = 0; i < ResultCount; ++i) {
            const std::string path = "/photos/2024/holiday picture " + std::to_string(i) + ".jpg";
            const char* status = i % 7 == 3 ? "ERROR - File Changed!" : "File OK";
            lines.push_back(std::string(status) + ": " + path);
            wholeExport += std::to_string(i) + "," + status + "," + path + "\r\n";
        }
        test::ShowResults(page, lines);
    }

    RecordingPage page;
    std::string wholeExport; // what the export writes with room enough
};

TEST_P(CsvExportOnAFullDisk, ReportsDiskFullAndKeepsWhatWasHandedOver) {
    const test::TempFolder out; // off the small disk: what the child leaves for the test
    const std::string disk = out.File("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const std::string csv = disk + "/results.csv";
    const std::string written = out.File("written.csv");

    const test::SmallDiskRun run = test::OnSmallDisk(disk, DiskSize, [&] {
        test::FillLeaving(disk, GetParam().room);
        page.scripted.fileNames.push_back(csv);
        std::string summary = page.Run(PrintToCSV) ? "no error report\n" : "";
        for (const std::string& event : page.events)
            summary += event + "\n";
        summary += "busy depth " + std::to_string(page.busyDepth) + "\n";
        summary += "open on the disk:";
        for (const std::string& open : test::DescriptorsIn(disk))
            summary += " " + open;
        test::WriteFile(written, test::ReadFile(csv));
        return summary + "\n";
    });
    if (!run.mounted)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(run.result, "busy on\nbusy off\nreport: Disk full.\n" + csv +
                              "\nbusy depth 0\nopen on the disk:\n");

    const std::string bytes = test::ReadFile(written);
    ASSERT_EQ(bytes.size(), GetParam().room);
    ASSERT_LT(bytes.size(), wholeExport.size()) << "the export fitted on the disk";
    std::size_t differ = 0;
    while (differ < bytes.size() && bytes[differ] == wholeExport[differ])
        ++differ;
    EXPECT_EQ(differ, bytes.size()) << "the file differs from the whole export at byte " << differ;
}

INSTANTIATE_TEST_SUITE_P(Rooms, CsvExportOnAFullDisk,
                         testing::Values(RoomCase{"NoRoomAtAll", 0},
                                         RoomCase{"RoomForOneBlock", 4096},
                                         RoomCase{"RoomForNineBlocks", 9 * 4096}),
                         [](const testing::TestParamInfo<RoomCase>& info) {
                             return info.param.label;
                         });

} // namespace
} // namespace sumbrook
