#include "CsvExport.h"

#include "ExcelExport.h"
#include "ResultLine.h"
#include "platform/TextFileWriter.h"

namespace sumbrook {

namespace {

constexpr std::string_view ExportQuestion =
    "Select \"YES\" for output to Excel. Select \"NO\" for output to CSV. Be aware that older "
    "versions of Excel cannot handle VERY long lists.";

// A spreadsheet takes a cell that starts with one of these for a formula, or drops the TAB or
// CR and takes what follows for one.
bool startsFormula(std::string_view text) {
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string quoted(std::string_view prefix, std::string_view field) {
    std::string written = "\"";
    written += prefix;
    for (const char c : field) {
        if (c == '"')
            written += '"';
        written += c;
    }
    written += '"';
    return written;
}

} // namespace

std::string CsvField(std::string_view field) {
    if (field.find_first_of(",\"\r\n\t") == std::string_view::npos)
        return std::string(field);
    return quoted({}, field);
}

std::string CsvPathField(std::string_view path) {
    return startsFormula(path) ? quoted("'", path) : CsvField(path);
}

void SaveBtnClick(TPage& page) {
    if (page.ResultLineCount() == 0 || page.ResultLine(0).empty()) {
        page.Prompts().ShowMessage("Nothing to save!");
        return;
    }
    const TAnswer answer = page.Prompts().Confirm(std::string(ExportQuestion),
                                                  {TAnswer::Yes, TAnswer::No, TAnswer::Abort});
    if (answer == TAnswer::Yes)
        PrintToExcel(page);
    else if (answer == TAnswer::No)
        PrintToCSV(page);
}

void PrintToCSV(TPage& page) {
    page.SaveDialog1.Filter = "Comma Delimited Files (*.csv)|*.csv";
    page.SaveDialog1.FileName.clear();
    if (!page.Prompts().RunSaveDialog(page.SaveDialog1))
        return;
    const std::string output = page.SaveDialog1.FileName;

    // Declared in this order, the file is closed before the cursor returns on every way out.
    const TBusyScope busy(page);
    TTextFileWriter file(output);
    const int count = page.ResultLineCount();
    for (int index = 0; index < count; ++index) {
        const TResultLine line = SplitResultLine(page.ResultLine(index));
        file.WriteLine(std::to_string(index) + "," + CsvField(line.status) + "," +
                       CsvPathField(line.path));
    }
    file.Close();
}

} // namespace sumbrook
