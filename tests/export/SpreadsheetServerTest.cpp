// The "Excel.Application" server: the workbook the export builds in it, read back from the
// .xlsx file by python3-openpyxl; when workbooks are handed over and what its calls refuse.
#include "export/SpreadsheetServer.h"

#include "ExportTestSupport.h"
#include "export/ExcelExport.h"
#include "export/TextWidth.h"
#include "export/XlsxWriter.h"
#include "platform/Automation.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

using test::RecordingPage;
using test::TempFolder;

// Errors sit at indexes 1, 2 and 4, so in the sheet they are rows 3, 4 and 6 below the heading;
// "=1+1" checks that text starting with an equals sign stays text, and the longest status and path
// here set the widths the tests expect for columns A and B.
const std::vector<std::string> MixedResults = {
    "File OK: /data/photos/a.jpg",
    "ERROR - Missing File!: /data/photos/gone.jpg",
    "ERROR - File Changed!: /data/photos/b.jpg",
    "File OK: =1+1",
    "ERROR - Unreadable File!: /data/fifo",
};

// Every test gets a registered spreadsheet server whose hand-over records each workbook and then
// throws handOverFailure when it is set; TearDown unregisters it so no registration outlives the
// test.
class SpreadsheetServer : public testing::Test {
protected:
    void SetUp() override {
        RegisterSpreadsheetServer([this](const TWorkbook& workbook) {
            // The workbook is recorded before the throw, so a failed hand-over still counts in
            // handedOver.
            handedOver.push_back(workbook);
            if (!handOverFailure.empty())
                throw std::runtime_error(handOverFailure);
        });
    }
    void TearDown() override { UnregisterAutomationServer(SpreadsheetProgId); }

    // Runs the export over the results; the one workbook handed over.
    const TSheet& Export(const std::vector<std::string>& results) {
        // The returned sheet refers into handedOver and stays valid only until handedOver changes;
        // at() throws when nothing was handed over, which the test framework reports as a failure.
        test::ShowResults(page, results);
        EXPECT_TRUE(page.Run(PrintToExcel));
        EXPECT_EQ(handedOver.size(), 1u);
        return handedOver.at(0).sheets.at(0);
    }

    std::vector<TWorkbook> handedOver;
    std::string handOverFailure;
    RecordingPage page;
    TempFolder folder;
};

// Five results fill rows 2 to 6, so row 7 has no cell; column 3 was formatted but never given a
// value and holds an empty text, while column 6 has no cell at all.
TEST_F(SpreadsheetServer, TheExportBuildsTheChecksumsSheet) {
    const TSheet& sheet = Export(MixedResults);
    EXPECT_EQ(sheet.Name(), "Checksums");
    const auto text = [&](int row, int column) {
        const TCell* cell = sheet.CellAt(row, column);
        return cell ? cell->text : "(none)";
    };
    EXPECT_EQ(text(1, 1), "STATUS");
    EXPECT_EQ(text(1, 2), "FILE");
    EXPECT_EQ(text(1, 3), ""); // formatted, never given a value
    EXPECT_EQ(text(1, 4), "Number of Files = 5");
    EXPECT_EQ(text(1, 5), "");
    EXPECT_EQ(text(1, 6), "(none)");
    EXPECT_EQ(text(3, 1), "ERROR - Missing File!");
    EXPECT_EQ(text(3, 2), "/data/photos/gone.jpg");
    EXPECT_EQ(text(5, 2), "=1+1");
    EXPECT_EQ(text(7, 1), "(none)");

    // The heading's format covers columns 1 to 5; past them, even at column 200, only the fill set
    // on the whole first row shows, without bold, font colour or centring.
    const TCellFormat heading{true, 0x000080, 0xC0C0C0, TVerticalAlignment::Centre};
    for (int column = 1; column <= 5; ++column)
        EXPECT_EQ(sheet.ShownFormat(1, column), heading) << column;
    const TCellFormat rowOnly{false, std::nullopt, 0xC0C0C0, TVerticalAlignment::Bottom};
    EXPECT_EQ(sheet.ShownFormat(1, 6), rowOnly);
    EXPECT_EQ(sheet.ShownFormat(1, 200), rowOnly);
    const TCellFormat failed{true, std::nullopt, 0xFF0000, TVerticalAlignment::Bottom};
    // Only the status cell of a failed result is highlighted: rows 2 and 5 hold "File OK" and keep
    // the default, and so does the path cell of the failed row 3.
    EXPECT_EQ(sheet.ShownFormat(2, 1), TCellFormat{});
    EXPECT_EQ(sheet.ShownFormat(3, 1), failed); // among the first two results, highlighted too
    EXPECT_EQ(sheet.ShownFormat(4, 1), failed);
    EXPECT_EQ(sheet.ShownFormat(5, 1), TCellFormat{});
    EXPECT_EQ(sheet.ShownFormat(6, 1), failed);
    EXPECT_EQ(sheet.ShownFormat(3, 2), TCellFormat{});

    // Column A is fitted to its widest status measured in bold, column B to its widest path in the
    // normal font; columns 3 to 5 are never given a width.
    EXPECT_DOUBLE_EQ(sheet.ColumnWidth(1),
                     FittedColumnWidth(TextPixelWidth("ERROR - Unreadable File!", true)));
    EXPECT_DOUBLE_EQ(sheet.ColumnWidth(2),
                     FittedColumnWidth(TextPixelWidth("/data/photos/gone.jpg", false)));
    EXPECT_FALSE(sheet.Columns().contains(3));
    EXPECT_FALSE(sheet.Columns().contains(4));
    EXPECT_FALSE(sheet.Columns().contains(5));
}

// The handed-over workbook is written to an .xlsx file and read back through the openpyxl dump,
// where colours come back as eight hex digits with "FF" before the six set on the sheet.
TEST_F(SpreadsheetServer, TheWorkbookReadsBackInOpenpyxlAsTheSpreadsheetShowsIt) {
    const std::string path = folder.File("out.xlsx");
    Export(MixedResults);
    WriteXlsx(handedOver.at(0), path);
    const QJsonObject book = test::ReadWorkbook(path);
    EXPECT_EQ(book["title"].toString(), "Checksums");
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray{"Checksums"});
    EXPECT_EQ(book["maxRow"].toInt(), 6); // the heading and one row per result line

    const QJsonObject cells = book["cells"].toObject();
    const auto cell = [&](const char* name) { return cells[name].toObject(); };
    EXPECT_EQ(cell("A1")["value"].toString(), "STATUS");
    EXPECT_EQ(cell("B1")["value"].toString(), "FILE");
    // C1 and E1 have no value, but their heading style keeps them in the dump.
    EXPECT_TRUE(cell("C1")["value"].isNull());
    EXPECT_EQ(cell("D1")["value"].toString(), "Number of Files = 5");
    EXPECT_TRUE(cell("E1")["value"].isNull());
    for (const char* heading : {"A1", "B1", "C1", "D1", "E1"}) {
        SCOPED_TRACE(heading);
        EXPECT_TRUE(cell(heading)["bold"].toBool());
        EXPECT_EQ(cell(heading)["font"].toString(), "FF000080");
        EXPECT_EQ(cell(heading)["fill"].toString(), "FFC0C0C0");
        EXPECT_EQ(cell(heading)["vertical"].toString(), "center");
    }
    EXPECT_EQ(book["row1Fill"].toString(), "FFC0C0C0");

    // Row r holds MixedResults[r - 2]; the status is the text before the first colon and the path
    // starts two characters past it, so "File OK: =1+1" gives "File OK" in A5 and "=1+1" in B5.
    for (int row = 2; row <= 6; ++row) {
        const std::string& line = MixedResults[static_cast<std::size_t>(row - 2)];
        const std::string status = line.substr(0, line.find(':'));
        const QJsonObject a = cell(("A" + std::to_string(row)).c_str());
        const QJsonObject b = cell(("B" + std::to_string(row)).c_str());
        SCOPED_TRACE(line);
        EXPECT_EQ(a["value"].toString().toStdString(), status);
        EXPECT_EQ(b["value"].toString().toStdString(), line.substr(line.find(':') + 2));
        EXPECT_EQ(b["type"].toString(), "s");
        EXPECT_FALSE(b["bold"].toBool());
        if (status == "File OK") {
            EXPECT_FALSE(a["bold"].toBool());
            EXPECT_TRUE(a["fill"].isNull());
        } else {
            EXPECT_TRUE(a["bold"].toBool());
            EXPECT_EQ(a["fill"].toString(), "FFFF0000");
        }
    }
    EXPECT_EQ(cell("B5")["value"].toString(), "=1+1"); // text, not a formula

    // The default width is 8.43 characters, 9.140625 as the file keeps it.
    const QJsonObject columns = book["columns"].toObject();
    // A width above the default shows that columns A and B were given their own width; the other
    // columns have no entry at all.
    EXPECT_GT(columns["A"].toDouble(), 9.140625);
    EXPECT_GT(columns["B"].toDouble(), 9.140625);
    EXPECT_FALSE(columns.contains("C"));
    EXPECT_FALSE(columns.contains("D"));
    EXPECT_FALSE(columns.contains("E"));
}

// Each path is paired with the text expected back. Texts that look like formulas, numbers or
// booleans must stay strings; the bytes 0xFF and 0xFE, not valid UTF-8, each come back as U+FFFD;
// control characters, XML's special characters and a literal "_x0041_" must pass through the
// writer and the script's escape decoding unchanged.
TEST_F(SpreadsheetServer, CellTextsAreKeptAsTextWhateverTheyHold) {
    const std::vector<std::pair<std::string, QString>> paths = {
        {"=1+1", "=1+1"},
        {"+SUM(A1:A2)", "+SUM(A1:A2)"},
        {"@cmd", "@cmd"},
        {"12345", "12345"},
        {"1e5", "1e5"},
        {"TRUE", "TRUE"},
        {"/tab\there", "/tab\there"},
        {"/ünï/漢字", QString::fromUtf8("/ünï/漢字")},
        {"/bytes/\xff\xfe.bin", QString::fromUtf8("/bytes/\xEF\xBF\xBD\xEF\xBF\xBD.bin")},
        {"/literal/_x0041_", "/literal/_x0041_"},
        {"/control/\x01\x1b", "/control/\x01\x1b"},
        {"/xml/<a href=\"&amp;\">", "/xml/<a href=\"&amp;\">"},
    };
    std::vector<std::string> results;
    for (const auto& [path, shown] : paths)
        results.push_back("File OK: " + path);
    const std::string file = folder.File("texts.xlsx");
    Export(results);
    WriteXlsx(handedOver.at(0), file);
    const QJsonObject cells = test::ReadWorkbook(file)["cells"].toObject();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Results start in row 2, so paths[i] is read from column B, row i + 2.
        const QJsonObject cell = cells["B" + QString::number(i + 2)].toObject();
        EXPECT_EQ(cell["value"].toString(), paths[i].second) << paths[i].first;
        EXPECT_EQ(cell["type"].toString(), "s") << paths[i].first;
    }
}

// Workbooks are handed over only when UserControl is first set to true, and then all at once: the
// two added books give two hand-overs, and neither the second set nor the release at the end of
// the block adds more.
TEST_F(SpreadsheetServer, AWorkbookIsHandedOverOnceWhenTheUserTakesControl) {
    {
        const TAutomationValue excel = CreateOleObject("Excel.Application");
        excel.Put("Visible", TAutomationValue::Boolean(true));
        excel.Call("Workbooks").Call("Add");
        excel.Call("Workbooks").Call("Add");
        EXPECT_EQ(excel.Call("Workbooks").Get("Count").Bits(), 2);
        EXPECT_TRUE(handedOver.empty());
        excel.Put("UserControl", TAutomationValue::Boolean(true));
        EXPECT_EQ(handedOver.size(), 2u);
        excel.Put("UserControl", TAutomationValue::Boolean(true));
    }
    EXPECT_EQ(handedOver.size(), 2u); // the last release hands over nothing more
}

// The sheet keeps the application alive after the block that created it ends; the visible
// application's workbook is handed over only when the sheet, its last reference, is dropped, and
// it still holds the text put in its cell.
TEST_F(SpreadsheetServer, AVisibleApplicationHandsOverWhenItsLastReferenceGoes) {
    TAutomationValue sheet;
    {
        const TAutomationValue excel = CreateOleObject("Excel.Application");
        excel.Put("Visible", TAutomationValue::Boolean(true));
        sheet = excel.Call("Workbooks").Call("Add").Call("ActiveSheet");
    }
    sheet.Put("Cells", {TAutomationValue::Int32(1), TAutomationValue::Int32(1)},
              TAutomationValue::Text("kept alive by the sheet"));
    EXPECT_TRUE(handedOver.empty());
    sheet = TAutomationValue();
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0].sheets.at(0).CellAt(1, 1)->text, "kept alive by the sheet");

    // An application never shown goes without a trace.
    {
        const TAutomationValue hidden = CreateOleObject("Excel.Application");
        hidden.Call("Workbooks").Call("Add");
    }
    EXPECT_EQ(handedOver.size(), 1u);
}

// The hand-over throws; the report carries the message without its trailing space, Run returns
// false, and the workbook was still recorded once. The second application is released inside
// other.Run, so its failed hand-over reaches other's reporter and not the first page's.
TEST_F(SpreadsheetServer, AFailedHandOverIsReportedAndNotTriedAgain) {
    handOverFailure = "The cache folder is full. ";
    test::ShowResults(page, std::vector<std::string>{"File OK: /a"});
    EXPECT_FALSE(page.Run(PrintToExcel));
    EXPECT_EQ(page.errorReports, std::vector<std::string>{"The cache folder is full."});
    EXPECT_EQ(handedOver.size(), 1u);

    // When the last reference goes, the report comes from the server itself.
    RecordingPage other;
    other.Run([](THeadlessPage&) {
        const TAutomationValue excel = CreateOleObject("Excel.Application");
        excel.Put("Visible", TAutomationValue::Boolean(true));
        excel.Call("Workbooks").Call("Add");
    });
    EXPECT_EQ(other.errorReports, std::vector<std::string>{"The cache folder is full."});
    EXPECT_EQ(handedOver.size(), 2u);
}

// Each case must throw an EOleError with exactly the given text; failureOf returns a marker when a
// call succeeds, so a missing refusal shows as a mismatch, and an exception of another type
// escapes and fails the test.
TEST_F(SpreadsheetServer, RefusesWhatASpreadsheetWouldRefuse) {
    const TAutomationValue excel = CreateOleObject("Excel.Application");
    const TAutomationValue sheet = excel.Call("Workbooks").Call("Add").Call("ActiveSheet");
    const auto i4 = [](std::int32_t value) { return TAutomationValue::Int32(value); };
    const auto failureOf = [](const std::function<void()>& work) -> std::string {
        try {
            work();
        } catch (const EOleError& error) {
            return error.what();
        }
        return "(no automation error)";
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"row 0",
         [&] {
             // Rows and columns count from 1, so row 0 lies outside the sheet.
             sheet.Put("Cells", {i4(0), i4(1)}, TAutomationValue::Text("x"));
         },
         "The cell lies outside the sheet"},
        {"column past XFD",
         [&] {
             // 16385 is one past the sheet's last column.
             sheet.Get("Cells", {i4(1), i4(16385)});
         },
         "The cell lies outside the sheet"},
        {"text as a row",
         [&] {
             sheet.Get("Cells", {TAutomationValue::Text("1"), i4(1)});
         },
         "Type mismatch"},
        {"two arguments to a put",
         [&] { sheet.Put("Cells", {i4(1)}, TAutomationValue::Text("x")); },
         "Invalid number of parameters"},
        {"no reference", [&] { sheet.Get("Range", {TAutomationValue::Text("A1:")}); },
         "'A1:' is no cell reference"},
        {"row past the end", [&] { sheet.Get("Rows", {i4(1048577)}); },
         "The row lies outside the sheet"},
        {"colour too large",
         [&] { sheet.Get("Rows", {i4(1)}).Call("Interior").Put("Color", i4(0x1000000)); },
         "A colour value runs from 0 to 16777215"},
        {"no alignment",
         [&] {
             sheet.Get("Range", {TAutomationValue::Text("A1")})
                 .Put("VerticalAlignment", TAutomationValue::Int16(3));
         },
         "The value is no vertical alignment"},
        {"bad sheet name", [&] { sheet.Put("Name", TAutomationValue::Text("a/b")); },
         "A sheet name must hold 1 to 31 characters, none of : \\ / ? * [ ], and may not start "
         "or end with an apostrophe"},
        {"a get of a put-only property",
         [&] {
             // Font's Bold may be put but not read.
             sheet.Get("Cells", {i4(1), i4(1)}).Call("Font").Call("Bold");
         },
         "Member not found"},
        {"no save", [&] { excel.Call("Workbooks").Call("Add").Execute("Save"); },
         "Method 'Save' not supported by automation object"},
        {"no quit", [&] { excel.Execute("Quit"); },
         "Method 'Quit' not supported by automation object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.call), c.message) << c.name;
    // The refused calls left the sheet as it was: its name is still "Sheet1", and Visible still
    // reads as a false Boolean since the application was never shown.
    EXPECT_EQ(sheet.Get("Name").TextValue(), "Sheet1");
    EXPECT_EQ(excel.Get("Visible").Type(), TVarType::Boolean);
    EXPECT_EQ(excel.Get("Visible").Bits(), 0);
}

TEST_F(SpreadsheetServer, ResultsBeyondASheetGoOnInFurtherSheetsEachWithTheHeading) {
    // The export fills the sheets the spreadsheet application has.
    EXPECT_EQ(SheetRows, 1048576);
    // The export's sheet size must equal the row count a sheet has.
    EXPECT_EQ(SheetRows, MaxRows);

    // Sheets of a heading and three results.
    constexpr int Rows = 4;
    // With Rows = 4 each sheet holds the heading and three results: 3 results fit one sheet, 4
    // spill one into a second, and 8 fill sheets of 3, 3 and 2; a message is shown only when
    // results spill.
    struct Case {
        int results;
        std::vector<std::string> sheets;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {3, {"Checksums"}, {}},
        {4,
         {"Checksums", "Checksums (2)"},
         {"The sheet \"Checksums\" holds only the first 3 rows of the 4 results (a sheet holds no "
          "more below its heading); the last one follows in the sheet \"Checksums (2)\"."}},
        {8,
         {"Checksums", "Checksums (2)", "Checksums (3)"},
         {"The sheet \"Checksums\" holds only the first 3 rows of the 8 results (a sheet holds no "
          "more below its heading); the other 5 follow in the sheets \"Checksums (2)\" to "
          "\"Checksums (3)\"."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        handedOver.clear();
        RecordingPage exported;
        std::vector<std::string> results;
        // Every third result from index 1 is an error, so for 8 results indexes 1, 4 and 7 fail.
        for (int index = 0; index < c.results; ++index)
            results.push_back(
                (index % 3 == 1 ? "ERROR - File Changed!: /data/f" : "File OK: /data/f") +
                std::to_string(index));
        test::ShowResults(exported, results);
        // PrintToExcelInSheets takes the rows per sheet, so the split is tested with four-row
        // sheets instead of full ones.
        ASSERT_TRUE(exported.Run([](THeadlessPage& page) { PrintToExcelInSheets(page, Rows); }));
        EXPECT_EQ(exported.scripted.messages, c.messages);
        ASSERT_EQ(handedOver.size(), 1u);
        // Each case writes the same file, replacing the previous case's workbook.
        const std::string path = folder.File("split.xlsx");
        WriteXlsx(handedOver.at(0), path);

        int next = 0; // the result the next row holds
        for (const std::string& name : c.sheets) {
            SCOPED_TRACE(name);
            // The workbook is read once per sheet by name; the sheet list and the active sheet
            // come out the same in each read.
            const QJsonObject book = test::ReadWorkbook(path, name);
            QJsonArray names;
            for (const std::string& each : c.sheets)
                names.append(QString::fromStdString(each));
            EXPECT_EQ(book["sheets"].toArray(), names);
            EXPECT_EQ(book["active"].toString(), "Checksums"); // it opens on the first rows
            // held is what remains of the results, capped at three: for 8 results the sheets hold
            // 3, 3 and 2, so maxRow is 4, 4 and 3.
            const int held = std::min(Rows - 1, c.results - next);
            EXPECT_EQ(book["maxRow"].toInt(), 1 + held);

            const QJsonObject cells = book["cells"].toObject();
            const auto cell = [&](const std::string& at) {
                return cells[QString::fromStdString(at)].toObject();
            };
            EXPECT_EQ(cell("A1")["value"].toString(), "STATUS");
            EXPECT_EQ(cell("B1")["value"].toString(), "FILE");
            EXPECT_EQ(cell("D1")["value"].toString().toStdString(),
                      "Number of Files = " + std::to_string(c.results));
            for (const char* heading : {"A1", "B1", "C1", "D1", "E1"}) {
                SCOPED_TRACE(heading);
                EXPECT_TRUE(cell(heading)["bold"].toBool());
                EXPECT_EQ(cell(heading)["font"].toString(), "FF000080");
                EXPECT_EQ(cell(heading)["fill"].toString(), "FFC0C0C0");
                EXPECT_EQ(cell(heading)["vertical"].toString(), "center");
            }
            EXPECT_EQ(book["row1Fill"].toString(), "FFC0C0C0");
            // Columns A and B are fitted on every sheet.
            EXPECT_TRUE(book["columns"].toObject().contains("A"));
            EXPECT_TRUE(book["columns"].toObject().contains("B"));

            // next runs on across sheets, so the first result row of the second sheet holds result
            // 3.
            for (int row = 2; row <= 1 + held; ++row, ++next) {
                const bool failed = next % 3 == 1;
                const QJsonObject a = cell("A" + std::to_string(row));
                EXPECT_EQ(a["value"].toString(), failed ? "ERROR - File Changed!" : "File OK");
                EXPECT_EQ(a["bold"].toBool(), failed);
                EXPECT_EQ(a["fill"].toString(), failed ? "FFFF0000" : QString());
                EXPECT_EQ(cell("B" + std::to_string(row))["value"].toString().toStdString(),
                          "/data/f" + std::to_string(next));
            }
        }
        EXPECT_EQ(next, c.results); // every result is on a sheet, each once
    }
}

// A sheet is accepted with an empty first argument and the current last sheet second; the same
// arguments are refused once first is no longer last, and so are a sheet in first place or two
// empty arguments.
TEST_F(SpreadsheetServer, ASheetIsAddedOnlyAfterTheLastSheet) {
    const TAutomationValue excel = CreateOleObject("Excel.Application");
    const TAutomationValue book = excel.Call("Workbooks").Call("Add");
    const TAutomationValue first = book.Call("ActiveSheet");
    const auto add = [&](const TArguments& arguments) {
        return book.Call("Worksheets").Invoke("Add", ResultKept, arguments);
    };
    // The added sheet becomes the active one and takes the next default name, "Sheet2".
    const TAutomationValue second = add({TAutomationValue(), first});
    EXPECT_EQ(book.Call("Worksheets").Get("Count").Bits(), 2);
    EXPECT_EQ(book.Call("ActiveSheet").Get("Name").TextValue(), "Sheet2");
    second.Put("Name", TAutomationValue::Text("Second"));
    for (const TArguments& refused :
         {TArguments{TAutomationValue(), first}, TArguments{first, TAutomationValue()},
          TArguments{TAutomationValue(), TAutomationValue()}}) {
        try {
            add(refused);
            ADD_FAILURE() << "no automation error";
        } catch (const EOleError& error) {
            EXPECT_STREQ(error.what(), "A sheet is added only after the last sheet");
        }
    }
    // None of the refused calls added a sheet.
    EXPECT_EQ(book.Call("Worksheets").Get("Count").Bits(), 2);
    // The first sheet still takes its cells after the second was added.
    first.Put("Cells", {TAutomationValue::Int32(2), TAutomationValue::Int32(1)},
              TAutomationValue::Text("first"));
    // Activate makes the first sheet the active one again, so the active sheet follows the last
    // Activate and not only the last Add.
    first.Execute("Activate");
    EXPECT_EQ(book.Call("ActiveSheet").Get("Name").TextValue(), "Sheet1");
}

} // namespace
} // namespace sumbrook
