// The question the creation run asks before its list replaces a file: it names the file, says
// when the file is no checksum list, and a No goes back to the save dialog.
#include "RunFixture.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/CreationRun.h"

#include <unistd.h>

namespace sumbrook {
namespace {

using test::RunTest;

class ReplaceQuestion : public RunTest {
protected:
    void SetUp() override {
        MakeFiles({{"a", "a"}});
        SelectAll();
        test::WriteFile(lists.File("old.md5"),
                        "# MD5 checksum created by Quillet\n\n" + std::string(32, '0') + " *a\n");
        test::WriteFile(lists.File("photo.jpg"), std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10));
        test::WriteFile(lists.File("notes.txt"), "buy milk\n");
        test::WriteFile(lists.File("empty.md5"), "");
    }

    test::TempFolder lists;
};

TEST_F(ReplaceQuestion, NamesTheFileAndSaysWhenItIsNoChecksumList) {
    const std::string exists = " already exists.\nDo you want to replace it?";
    const std::string noList = " already exists and is not a checksum list.\nDo you want to "
                               "replace it?";
    const std::pair<std::string, std::string> cases[] = {
        {"old.md5", exists},
        {"empty.md5", exists},
        {"photo.jpg", noList},
        {"notes.txt", noList},
    };
    for (const auto& [name, question] : cases) {
        SCOPED_TRACE(name);
        page.prompts.replaceQuestions.clear();
        page.prompts.messages.clear();
        ASSERT_TRUE(Create(lists.File(name)));
        const std::pair<std::string, std::string> asked{"Save Checksums to File",
                                                        lists.File(name) + question};
        EXPECT_EQ(page.prompts.replaceQuestions, (std::vector{asked}));
        EXPECT_EQ(page.prompts.messages, std::vector<std::string>{"1 Checksums Created."});
        EXPECT_EQ(test::LinesOf(test::ReadFile(lists.File(name))).size(), 5u);
    }
    // A new file is no question.
    page.prompts.replaceQuestions.clear();
    ASSERT_TRUE(Create(lists.File("new.md5")));
    EXPECT_TRUE(page.prompts.replaceQuestions.empty());
}

TEST_F(ReplaceQuestion, ANoShowsTheDialogAgainAndReplacesNothing) {
    const std::string photo = test::ReadFile(lists.File("photo.jpg"));
    page.prompts.replaceReplies = {false, false};
    page.prompts.fileNames = {lists.File("photo.jpg"), lists.File("old.md5"), lists.File("b.md5")};
    ASSERT_TRUE(page.Run(CreateBtnClick));
    EXPECT_EQ(page.prompts.replaceQuestions.size(), 2u);
    ASSERT_EQ(page.prompts.dialogsShown.size(), 3u);
    // Shown again, the dialog starts on the name it gave; it never asks on its own, so the
    // question comes once.
    EXPECT_EQ(page.prompts.dialogsShown[1].FileName, lists.File("photo.jpg"));
    for (const TFileDialog& shown : page.prompts.dialogsShown)
        EXPECT_FALSE(shown.OverwritePrompt);
    EXPECT_TRUE(page.SaveDialog1.OverwritePrompt);
    EXPECT_EQ(test::ReadFile(lists.File("photo.jpg")), photo);
    EXPECT_EQ(test::LinesOf(test::ReadFile(lists.File("b.md5"))).size(), 5u);
    EXPECT_EQ(page.saveLabel, lists.File("b.md5"));
    EXPECT_EQ(page.SaveDialog1.FileName, lists.File("b.md5"));

    // Cancelled after a No, the run writes nothing.
    page.prompts.replaceReplies = {false};
    page.prompts.fileNames = {lists.File("notes.txt")};
    page.prompts.messages.clear();
    ASSERT_TRUE(page.Run(CreateBtnClick));
    EXPECT_EQ(test::ReadFile(lists.File("notes.txt")), "buy milk\n");
    EXPECT_TRUE(page.prompts.messages.empty());
    EXPECT_EQ(test::NamesIn(lists.Path()),
              (std::set<std::string>{"b.md5", "empty.md5", "notes.txt", "old.md5", "photo.jpg"}));
}

} // namespace
} // namespace sumbrook
