#include "ExcelExport.h"

#include "ResultLine.h"
#include "lists/VerificationRun.h"
#include "platform/Automation.h"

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

} // namespace

void PrintToExcel(TPage& page) {
    // Declared before the cursor's scope: the normal cursor returns first, then every
    // reference is released, on every way out.
    TAutomationValue excel;
    TAutomationValue workbook;
    TAutomationValue sheet;
    const TBusyScope busy(page);

    excel = CreateOleObject(SpreadsheetProgId);
    excel.Put("Visible", boolean(true));
    workbook = excel.Call("Workbooks").Call("Add");
    sheet = workbook.Call("ActiveSheet");
    workbook.Call("ActiveSheet").Put("Name", text("Checksums"));

    const int count = page.ResultLineCount();
    sheet.Put("Cells", {int32(1), int32(1)}, text("STATUS"));
    sheet.Put("Cells", {int32(1), int32(2)}, text("FILE"));
    sheet.Put("Cells", {int32(1), int32(4)}, text("Number of Files = " + std::to_string(count)));

    for (int index = 0; index < count; ++index) {
        const TResultLine line = SplitResultLine(page.ResultLine(index));
        const std::int32_t row = index + 2;
        sheet.Put("Cells", {int32(row), int32(1)}, text(line.status));
        sheet.Put("Cells", {int32(row), int32(2)}, text(line.path));
        if (line.status == StatusOk) {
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

    excel.Put("Visible", boolean(true));
    excel.Put("UserControl", boolean(true));
}

} // namespace sumbrook
