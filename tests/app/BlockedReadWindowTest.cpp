// The window's runs over a file whose read never returns (a FUSE file system that holds it):
// Stop and closing the window end the run within two seconds, the results so far stay, and
// the thread held in the read is left behind.
#include "app/RunTexts.h"
#include "app/Unit1.h"
#include "support/BlockingMount.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/FileListBox.h"

#include <cctype>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace sumbrook {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::BlockingMount;
using test::RecordingPrompts;
using test::TempFolder;

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The bound a stopped or closed run ends within.
constexpr milliseconds EndBound{2000};

class BlockedReadWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!m_mount.Mounted())
            GTEST_SKIP() << m_mount.Problem();
        ASSERT_EQ(::chdir(m_out.Path().c_str()), 0);
        auto prompts = std::make_unique<RecordingPrompts>();
        m_prompts = prompts.get();
        m_form = std::make_unique<TForm1>(std::move(prompts));
    }
    // A window whose run has ended goes while the read is still held, and the file system
    // lets it go only then: the thread left behind comes back to nothing of the window's. A
    // run that did not end (the test failed) has its read let go first, so the test ends.
    void TearDown() override {
        if (m_form && m_form->RunGoing())
            m_mount.Release();
        m_form.reset();
        // The folder list went into the mount; the process stays out of it.
        ASSERT_EQ(::chdir("/"), 0);
    }

    TForm1& form() { return *m_form; }

    BlockingMount m_mount;
    TempFolder m_out;
    std::unique_ptr<TForm1> m_form;
    RecordingPrompts* m_prompts = nullptr;
};

TEST_F(BlockedReadWindowTest, StopEndsACreationRunWithinTwoSecondsWithTheLinesWrittenWhole) {
    const std::string list = m_out.File("mount.md5");
    form().DirectoryListBoxEx1->SetDirectory(m_mount.Path());
    TFileListBox& files = *form().FileListBox1;
    ASSERT_EQ(files.Count(), 4);
    for (int index = 0; index < files.Count(); ++index)
        files.SetSelected(index, true);
    m_prompts->fileNames.push_back(list);
    form().CreateBtnClick();
    ASSERT_TRUE(m_mount.WaitForHeldRead()) << "slow.bin was never read";
    ASSERT_TRUE(test::WaitFor([&] { return form().ListingLineCount() == 2; }))
        << "the files before slow.bin are not listed";

    const Clock::time_point stopped = Clock::now();
    form().CreateBtnClick(); // Stop
    ASSERT_TRUE(test::WaitFor([&] { return !form().RunGoing(); }, EndBound + milliseconds(3000)))
        << "the run did not end";
    EXPECT_LT(Clock::now() - stopped, EndBound);
    EXPECT_EQ(m_prompts->messages,
              std::vector<std::string>{"2 Checksums Created. Stopped by the user."});
    EXPECT_EQ(form().ListingLineCount(), 2);
    // The list holds its header and the two lines written before slow.bin, each whole.
    const std::string text = test::ReadFile(list);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2) << text;
    for (const char* name : {"a.txt", "b.txt"}) {
        const std::string line =
            upper(test::Md5sumOf(m_mount.File(name))) + " *" + m_mount.File(name) + "\r\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("slow.bin"), std::string::npos) << text;
}

TEST_F(BlockedReadWindowTest, ClosingDuringAVerificationEndsWithinTwoSecondsKeepingItsRows) {
    const std::string list = m_out.File("mount.md5");
    std::string lines;
    for (const char* name : {"a.txt", "b.txt", "slow.bin", "z.txt"})
        lines += std::string(32, '0') + "  " + m_mount.File(name) + "\n";
    test::WriteFile(list, lines);
    form().show();
    form().VerifyListFile(list);
    ASSERT_TRUE(m_mount.WaitForHeldRead()) << "slow.bin was never read";
    ASSERT_TRUE(test::WaitFor([&] { return form().ResultLineCount() == 2; }))
        << "the entries before slow.bin have no rows";

    const Clock::time_point closing = Clock::now();
    m_mount.ReleaseAfter(EndBound + milliseconds(3000));
    form().close();
    EXPECT_LT(Clock::now() - closing, EndBound);
    EXPECT_FALSE(form().RunGoing());
    ASSERT_EQ(form().ResultLineCount(), 2);
    EXPECT_EQ(form().ResultLine(0), "ERROR - File Changed!: " + m_mount.File("a.txt"));
    EXPECT_EQ(form().ResultLine(1), "ERROR - File Changed!: " + m_mount.File("b.txt"));
}

} // namespace
} // namespace sumbrook
