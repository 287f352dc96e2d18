// The filter box: its choices, the image mask, and the mask it sets on the file list.
#include "widgets/FilterComboBox.h"

#include "WidgetTestSupport.h"
#include "platform/ErrorReport.h"
#include "tests/support/TestSupport.h"
#include "widgets/FileListBox.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

TEST(FilterComboBoxTest, ImageMaskHoldsTheCameraPatternsThenTheNewerFormatsInOrder) {
    EXPECT_EQ(ImageMask(),
              "*.tif;*.jpg;*.jpeg;*.j2k;*.jp2;*.dng;*.crw;*.cr2;*.mos;*.raf;*.k25;"
              "*.kdc;*.dcr;*.pxn;*.mef;*.mrw;*.nef;*.orf;*.raw;*.pef;*.srf;*.sr2;*.arw;"
              "*.png;*.heic;*.heif;*.cr3;*.rw2;*.avif");
    EXPECT_EQ(FilterText(), "All files (*.*)|*.*|Images (" + ImageMask() + ")|" + ImageMask());
}

// SetFilter reads the bar-separated text as alternating display text and mask, one item per pair,
// and chooses item 0, so Mask is "*.*" until another item is chosen.
TEST(FilterComboBoxTest, ChoicesComeInPairsWithTheFirstChosen) {
    TFilterComboBox box;
    box.SetFilter(FilterText());
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), "All files (*.*)");
    EXPECT_EQ(box.itemText(1).toStdString(), "Images (" + ImageMask() + ")");
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.Mask(), "*.*");
    box.setCurrentIndex(1);
    EXPECT_EQ(box.Mask(), ImageMask());
    // A trailing text without a mask still makes an item, here the second of two, and choosing it
    // gives an empty Mask.
    box.SetFilter("Text|*.txt|Bare");
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.Mask(), "*.txt");
    box.setCurrentIndex(1);
    EXPECT_EQ(box.Mask(), ""); // a text without its mask
}

// Two of the three files match the image mask; "b.NEF" is kept although every pattern is
// lowercase, so the list matches without regard to case.
TEST(FilterComboBoxTest, ChoosingSetsTheFileListsMask) {
    const test::CurrentFolderKeeper keeper;
    const test::TempFolder folder;
    for (const char* name : {"a.jpg", "b.NEF", "c.txt"})
        test::WriteFile(folder.File(name), "x");
    TFileListBox files;
    files.SetDirectory(folder.Path());
    TFilterComboBox box;
    box.SetFilter(FilterText());
    box.SetFileList(&files);
    EXPECT_EQ(files.Count(), 3);
    box.setCurrentIndex(1);
    EXPECT_EQ(files.Mask(), ImageMask());
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(files.Item(1), "b.NEF");
    // Setting the filter again chooses item 0, which puts "*.*" back on the list, so all three
    // files return.
    box.SetFilter(FilterText()); // back to the first choice
    EXPECT_EQ(files.Count(), 3);
}

// The temporary folder is removed when its inner scope ends, so the list's directory is gone when
// item 1 is chosen and the list re-reads it.
TEST(FilterComboBoxTest, FolderThatVanishedIsReportedWhenTheUserChooses) {
    std::vector<std::string> reports;
    SetErrorReporter([&](const std::string& text) { reports.push_back(text); });
    const test::CurrentFolderKeeper keeper;
    TFileListBox files;
    TFilterComboBox box;
    box.SetFilter(FilterText());
    box.SetFileList(&files);
    {
        const test::TempFolder folder;
        files.SetDirectory(folder.Path());
    }
    box.setCurrentIndex(1);
    // The reporter is cleared before the check so the lambda holding the local vector is not left
    // installed past the test.
    SetErrorReporter(nullptr);
    EXPECT_EQ(reports, std::vector<std::string>{"File not found."});
}

} // namespace
} // namespace sumbrook
