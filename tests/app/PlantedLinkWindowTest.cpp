// The window's save of a new list and a symbolic link another user planted in a sticky folder
// that all may write: refused in the standard error report, with the file it leads to untouched.
#include "app/Unit1.h"
#include "platform/ErrorReport.h"
#include "support/ForeignLinks.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/FileListBox.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::ReadFile;
using test::TempFolder;

TEST(PlantedLinkWindow, TheListIsNotSavedThroughAnotherUsersLinkInAStickyFolder) {
    const TempFolder folder;
    const std::string precious = folder.File("precious.txt");
    const std::string shared = folder.File("shared");
    const std::string link = shared + "/photos.md5";
    test::WriteFile(folder.File("a.txt"), "a");
    test::WriteFile(precious, "precious\r\n");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    test::OpenForReading(folder.Path());
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_TRUE(test::PlantLink(precious, link));
    const std::set<std::string> before = test::NamesIn(folder.Path());

    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    auto owned = std::make_unique<test::RecordingPrompts>();
    test::RecordingPrompts& prompts = *owned;
    TForm1 form(std::move(owned));
    // The window's failures go to the standard error report, recorded here for this test.
    struct ReportRecorder {
        ReportRecorder() {
            SetErrorReporter([this](const std::string& text) { reports.push_back(text); });
        }
        ~ReportRecorder() { SetErrorReporter(nullptr); }
        std::vector<std::string> reports;
    } recorder;
    form.DirectoryListBoxEx1->SetDirectory(folder.Path());
    TFileListBox& files = *form.FileListBox1;
    int index = 0;
    while (index < files.Count() && files.Item(index) != "a.txt")
        ++index;
    ASSERT_LT(index, files.Count());
    files.SetSelected(index, true);
    prompts.fileNames.push_back(link);
    form.CreateBtnClick();
    ASSERT_TRUE(test::WaitFor([&] { return !form.RunGoing(); }));

    EXPECT_EQ(recorder.reports, std::vector<std::string>{"File access denied.\n" + link});
    EXPECT_EQ(ReadFile(precious), "precious\r\n");
    EXPECT_EQ(test::NamesIn(folder.Path()), before);
    EXPECT_EQ(test::NamesIn(shared), std::set<std::string>{"photos.md5"});
}

} // namespace
} // namespace sumbrook
