// The drive box and the volume that holds a folder.
#include "widgets/DriveComboBox.h"

#include "platform/Volumes.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

// One case: a folder and the mount root expected to hold it.
struct VolumeCase {
    const char* folder;
    const char* root;
};

// Makes GoogleTest name a failing case by its folder and not by the struct's raw bytes.
void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.folder;
}

class VolumeRootOfTest : public testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeRootOfTest, LongestMountedRootThatHoldsTheFolder) {
    // The roots are neither sorted nor apart: "/media/usb/inner" lies inside "/media/usb", so the
    // deepest root that holds the folder must win, whatever the order.
    const std::vector<std::string> roots{"/", "/media/usb", "/media/usb2", "/media/usb/inner"};
    EXPECT_EQ(VolumeRootOf(GetParam().folder, roots), GetParam().root) << GetParam().folder;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Volumes, VolumeRootOfTest, testing::Values(
    VolumeCase{"/", "/"},
    VolumeCase{"/home/user", "/"},
    VolumeCase{"/media", "/"},
    VolumeCase{"/media/usb", "/media/usb"},
    VolumeCase{"/media/usb/photos", "/media/usb"},
    VolumeCase{"/media/usb2/photos", "/media/usb2"},
    VolumeCase{"/media/usbx", "/"},               // a common start is no ancestor
    VolumeCase{"/media/usb/inner/x", "/media/usb/inner"}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return "Case" + std::to_string(info.index); });
// clang-format on

std::vector<std::string> itemsOf(const TDriveComboBox& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i)
        items.push_back(box.itemText(i).toStdString());
    return items;
}

// Runs against the machine's real mounts, so only rules that hold on any system are checked.
TEST(MountedVolumeRootsTest, SortedWithRootFirstOnce) {
    const std::vector<std::string> roots = MountedVolumeRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), "/");
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
    // In a sorted list, equal entries would be neighbours, so no adjacent pair means no root is
    // listed twice.
    EXPECT_EQ(std::adjacent_find(roots.begin(), roots.end()), roots.end());
}

TEST(DriveComboBoxTest, ListsTheMountedVolumesWithRootChosen) {
    TDriveComboBox box;
    EXPECT_EQ(itemsOf(box), MountedVolumeRoots());
    EXPECT_EQ(box.Drive(), "/");
}

TEST(DriveComboBoxTest, StartsOnTheVolumeOfAFolderWithoutChange) {
    const test::TempFolder folder;
    TDriveComboBox box;
    // The temporary folder stands in for a second volume, so StartOn can be tested without a real
    // mount.
    box.SetVolumeSource([&] { return std::vector<std::string>{"/", folder.Path()}; });
    EXPECT_EQ(itemsOf(box), (std::vector<std::string>{"/", folder.Path()}));
    QSignalSpy changes(&box, &TDriveComboBox::Change);
    // The folder below the volume does not exist; the box is expected to go by the path alone.
    box.StartOn(folder.Path() + "/photos");
    EXPECT_EQ(box.Drive(), folder.Path());
    box.StartOn("/usr");
    EXPECT_EQ(box.Drive(), "/");
    // StartOn chose two different volumes, yet neither choice raised Change.
    EXPECT_EQ(changes.count(), 0);
}

TEST(DriveComboBoxTest, StartsOnTheRealVolumeOfAFolder) {
    const test::TempFolder folder;
    TDriveComboBox box;
    box.StartOn(folder.Path());
    EXPECT_EQ(box.Drive(), VolumeRootOf(folder.Path(), MountedVolumeRoots()));
}

TEST(DriveComboBoxTest, SetDriveAndTheUserRaiseChangeOnlyWhenItMoves) {
    TDriveComboBox box;
    box.SetVolumeSource([] { return std::vector<std::string>{"/", "/media/b", "/media/a"}; });
    // The source gives "/media/b" before "/media/a", yet the box lists them sorted.
    EXPECT_EQ(itemsOf(box), (std::vector<std::string>{"/", "/media/a", "/media/b"}));
    QSignalSpy changes(&box, &TDriveComboBox::Change);
    box.SetDrive("/");
    EXPECT_EQ(changes.count(), 0);
    box.SetDrive("/media/b");
    EXPECT_EQ(box.Drive(), "/media/b");
    EXPECT_EQ(changes.count(), 1);
    // A root that is not listed is ignored: the drive stays and no Change is raised.
    box.SetDrive("/not/mounted");
    EXPECT_EQ(box.Drive(), "/media/b");
    EXPECT_EQ(changes.count(), 1);
    box.setCurrentIndex(1); // as the user's choice from the list does
    EXPECT_EQ(box.Drive(), "/media/a");
    EXPECT_EQ(changes.count(), 2);
}

TEST(DriveComboBoxTest, VolumeThatWentAwayStaysChosen) {
    // The source captures mounted by reference, so reassigning it changes what the next read of
    // the list returns.
    std::vector<std::string> mounted{"/", "/media/usb"};
    TDriveComboBox box;
    box.SetVolumeSource([&] { return mounted; });
    box.SetDrive("/media/usb");
    mounted = {"/", "/media/other"};
    QSignalSpy changes(&box, &TDriveComboBox::Change);
    box.SetDrive("/media/other"); // not listed yet: the list is read anew
    EXPECT_EQ(box.Drive(), "/media/other");
    // The gone "/media/usb" stays listed because it is still the chosen drive, and the list stays
    // sorted.
    EXPECT_EQ(itemsOf(box), (std::vector<std::string>{"/", "/media/other", "/media/usb"}));
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
} // namespace sumbrook
