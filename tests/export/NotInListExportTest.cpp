// The rows of files a list does not name, as both exports carry them: a verification that
// found one missing file and one not in the list, saved as CSV and as a workbook, read back.
#include "ExportTestSupport.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "export/CsvExport.h"
#include "export/ExcelExport.h"
#include "export/SpreadsheetServer.h"
#include "export/XlsxWriter.h"
#include "lists/CreationRun.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::TempFolder;

class NotInListExport : public testing::Test {
protected:
    // The list of a.txt and b.txt, then b.txt deleted and c.txt added, verified with the files
    // not in the list.
    void SetUp() override {
        test::WriteFile(tree.File("a.txt"), "a");
        test::WriteFile(tree.File("b.txt"), "b");
        THeadlessPage maker;
        maker.ListFolder(tree.Path());
        maker.includeSubfolders = true;
        maker.prompts.fileNames.push_back(out.File("list.md5"));
        ASSERT_TRUE(maker.Run(CreateBtnClick));
        ASSERT_EQ(::unlink(tree.File("b.txt").c_str()), 0);
        test::WriteFile(tree.File("c.txt"), "c");
        page.reportNotInList = true;
        page.prompts.fileNames.push_back(out.File("list.md5"));
        ASSERT_TRUE(page.Run(VerifyBtnClick));
        ASSERT_EQ(page.results.rows, (std::vector<std::string>{
                                         "File OK: " + tree.File("a.txt"),
                                         "ERROR - Missing File!: " + tree.File("b.txt"),
                                         "NEW - Not In List: " + tree.File("c.txt"),
                                     }));
    }
    void TearDown() override { UnregisterAutomationServer(SpreadsheetProgId); }

    TempFolder tree;
    TempFolder out;
    THeadlessPage page;
};

TEST_F(NotInListExport, TheCsvFileHasTheRowLikeAnyOther) {
    page.prompts.answers.push_back(TAnswer::No);
    page.prompts.fileNames.push_back(out.File("results.csv"));
    ASSERT_TRUE(page.Run(SaveBtnClick));
    EXPECT_EQ(test::ReadFile(out.File("results.csv")),
              "0,File OK," + tree.File("a.txt") + "\r\n1,ERROR - Missing File!," +
                  tree.File("b.txt") + "\r\n2,NEW - Not In List," + tree.File("c.txt") + "\r\n");
}

TEST_F(NotInListExport, TheWorkbookHighlightsTheRowAsItDoesErrors) {
    const std::string path = out.File("results.xlsx");
    RegisterSpreadsheetServer([&](const TWorkbook& workbook) { WriteXlsx(workbook, path); });
    page.prompts.answers.push_back(TAnswer::Yes);
    ASSERT_TRUE(page.Run(SaveBtnClick));
    const QJsonObject cells = test::ReadWorkbook(path)["cells"].toObject();
    const auto cell = [&](const char* name) { return cells[name].toObject(); };
    EXPECT_EQ(cell("D1")["value"].toString(), "Number of Files = 3");
    EXPECT_EQ(cell("A4")["value"].toString(), "NEW - Not In List");
    EXPECT_EQ(cell("B4")["value"].toString().toStdString(), tree.File("c.txt"));
    for (const char* status : {"A3", "A4"}) {
        SCOPED_TRACE(status);
        EXPECT_TRUE(cell(status)["bold"].toBool());
        EXPECT_EQ(cell(status)["fill"].toString(), "FFFF0000");
    }
    EXPECT_FALSE(cell("A2")["bold"].toBool());
}

} // namespace
} // namespace sumbrook
