#include "ExcelExport.h"

#include "platform/Automation.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sumbrook {

namespace {

// The spreadsheet's colour values: red in the low byte, then green, then blue.
constexpr std::int32_t ColourRed = 255;
constexpr std::int32_t ColourNavy = 8388608;    // 0x800000
constexpr std::int32_t ColourSilver = 12632256; // 0xC0C0C0
constexpr std::int16_t AlignCentre = -4108;

TAutomationValue boolean(bool value) {
    return TAutomationValue::Boolean(value);
}
TAutomationValue int32(std::int32_t value) {
    return TAutomationValue::Int32(value);
}
TAutomationValue text(std::string value) {
    return TAutomationValue::Text(std::move(value));
}

// 1234567 as "1,234,567".
std::string grouped(long long number) {
    std::string digits = std::to_string(number);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string sheetName(int number) {
    return number == 1 ? "Checksums" : "Checksums (" + std::to_string(number) + ")";
}

// What the user is told when the results fill more than one sheet.
std::string overflowNotice(int count, int perSheet, int sheets) {
    const std::string rest =
        sheets == 2 ? "the sheet \"" + sheetName(2) + "\""
                    : "the sheets \"" + sheetName(2) + "\" to \"" + sheetName(sheets) + "\"";
    const int others = count - perSheet;
    return "The sheet \"" + sheetName(1) + "\" holds only the first " + grouped(perSheet) +
           " rows of the " + grouped(count) + " results (a sheet holds no more below its " +
           "heading); " +
           (others == 1 ? "the last one follows" : "the other " + grouped(others) + " follow") +
           " in " + rest + ".";
}

// The heading, the results first to last (from 0) below it, the heading's format.
void fillSheet(std::span<const TExportRow> rows, const TAutomationValue& sheet, int first, int last,
               int count) {
    sheet.Put("Cells", {int32(1), int32(1)}, text("STATUS"));
    sheet.Put("Cells", {int32(1), int32(2)}, text("FILE"));
    sheet.Put("Cells", {int32(1), int32(4)}, text("Number of Files = " + std::to_string(count)));

    for (int index = first; index <= last; ++index) {
        const TExportRow& line = rows[static_cast<std::size_t>(index)];
        const std::int32_t row = index - first + 2;
        sheet.Put("Cells", {int32(row), int32(1)}, text(std::string(line.status)));
        sheet.Put("Cells", {int32(row), int32(2)}, text(std::string(line.path)));
        if (line.kind == TRowKind::Ok) {
            sheet.Get("Cells", {int32(row), int32(1)}).Call("Font").Put("Bold", boolean(false));
        } else {
            // Every failed entry stands out, the first two included.
            sheet.Get("Cells", {int32(row), int32(1)})
                .Call("Interior")
                .Put("Color", int32(ColourRed));
            sheet.Get("Cells", {int32(row), int32(1)}).Call("Font").Put("Bold", boolean(true));
        }
    }

    sheet.Get("Range", {text("A1:E1")}).Call("Font").Put("Bold", boolean(true));
    sheet.Get("Range", {text("A1:E1")}).Call("Font").Put("Color", int32(ColourNavy));
    sheet.Get("Rows", {int32(1)}).Call("Interior").Put("Color", int32(ColourSilver));
    sheet.Get("Range", {text("A1:E1")})
        .Put("VerticalAlignment", TAutomationValue::Int16(AlignCentre));
    sheet.Get("Range", {text("A1:C1")}).Call("EntireColumn").Execute("AutoFit");
}

// The export itself; returns what the user is to be told once it is over, if anything.
std::string exportResults(TBusyCursor& cursor, std::span<const TExportRow> rows, int sheetRows) {
    // Declared before the cursor's scope: the normal cursor returns first, then every
    // reference is released, on every way out.
    TAutomationValue excel;
    TAutomationValue workbook;
    TAutomationValue sheet;
    const TBusyScope busy(cursor);

    excel = CreateOleObject(SpreadsheetProgId);
    excel.Put("Visible", boolean(true));
    workbook = excel.Call("Workbooks").Call("Add");
    sheet = workbook.Call("ActiveSheet");
    workbook.Call("ActiveSheet").Put("Name", text(sheetName(1)));

    // Each sheet is filled whole before the next is added, so no cell is asked for beyond a
    // sheet's last row.
    const int count = static_cast<int>(rows.size());
    const int perSheet = sheetRows - 1;
    fillSheet(rows, sheet, 0, std::min(count, perSheet) - 1, count);
    const int sheets = count <= perSheet ? 1 : (count - 1) / perSheet + 1;
    if (sheets > 1) {
        TAutomationValue last = sheet;
        for (int number = 2; number <= sheets; ++number) {
            // Added after the last sheet (Before left out), the new sheet becomes the active one.
            last =
                workbook.Call("Worksheets").Invoke("Add", ResultKept, {TAutomationValue(), last});
            last.Put("Name", text(sheetName(number)));
            const int first = (number - 1) * perSheet;
            fillSheet(rows, last, first, std::min(count, first + perSheet) - 1, count);
        }
        // The workbook opens on its first rows.
        sheet.Execute("Activate");
    }

    excel.Put("Visible", boolean(true));
    excel.Put("UserControl", boolean(true));
    return sheets > 1 ? overflowNotice(count, perSheet, sheets) : std::string();
}

} // namespace

std::string ExportToSpreadsheet(TBusyCursor& cursor, std::span<const TExportRow> rows,
                                int sheetRows) {
    if (sheetRows < 2)
        throw std::invalid_argument("A sheet holds a heading and at least one row");
    return exportResults(cursor, rows, sheetRows);
}

} // namespace sumbrook
