/*
 * Implements the automation server whose object tree (application, workbooks, workbook,
 * worksheets, sheet, range, font, interior) turns automation calls into edits of a TWorkbook model
 * held by the application object. Each child object is made on demand by its parent's Dispatch and
 * keeps the application value with references into the model, so the model it edits outlives it.
 * Calls must follow the model's order: Workbooks.Add before ActiveSheet, and Worksheets.Add only
 * after the last sheet. The application passes every workbook not yet handed over to its
 * TWorkbookHandOver when UserControl is set true, or when it is destroyed while visible.
 */
#include "SpreadsheetServer.h"

#include "DesktopHandOver.h"
#include "ExcelExport.h"
#include "platform/Automation.h"
#include "platform/ErrorReport.h"

#include <memory>
#include <utility>
#include <vector>

namespace sumbrook {

namespace {

using TProperty = TFormatChange::TProperty;

// A workbook with the mark that it went to the hand-over; the application keeps it behind a
// unique_ptr, so the reference a TWorkbookObject holds stays valid as more workbooks are added.
struct TOpenWorkbook {
    TWorkbook workbook;
    bool handedOver = false;
};

// The value naming the application that every child object keeps as m_application.
TAutomationValue selfValue(TAutomationObject* object) {
    return TAutomationValue::Object(object);
}

std::int32_t integerArgument(const TArguments& arguments, std::size_t index) {
    return arguments.at(index).AsInt32();
}

// Turns the spreadsheet's colour order into 0xRRGGBB: 255 (red) gives 0xFF0000, and 0x800000
// (navy, as the export sends it) gives 0x000080.
std::uint32_t colourArgument(const TAutomationValue& value) {
    const std::int32_t colour = value.AsInt32();
    // Rejects negatives and anything past 24 bits, such as -1 or 0x1000000.
    if (colour < 0 || colour > 0xFFFFFF)
        throw EOleException("A colour value runs from 0 to 16777215");
    // Red in the low byte, as the calls give it, to 0xRRGGBB.
    const auto bgr = static_cast<std::uint32_t>(colour);
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Maps the spreadsheet's vertical alignment constants onto the model's; -4108 is the Centre the
// export sends, and any other value fails the call.
TVerticalAlignment alignmentArgument(const TAutomationValue& value) {
    switch (value.AsInt32()) {
    case -4160:
        return TVerticalAlignment::Top;
    case -4108:
        return TVerticalAlignment::Centre;
    case -4107:
        return TVerticalAlignment::Bottom;
    case -4130:
        return TVerticalAlignment::Justify;
    case -4117:
        return TVerticalAlignment::Distributed;
    default:
        throw EOleException("The value is no vertical alignment");
    }
}

// Reads arguments 0 and 1 as a 1-based row and column; callers check the argument count with
// Expect first.
TCellRange cellArgument(const TArguments& arguments) {
    const std::int32_t row = integerArgument(arguments, 0);
    const std::int32_t column = integerArgument(arguments, 1);
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns)
        throw EOleException("The cell lies outside the sheet");
    return TCellRange::Cell(row, column);
}

// The root object: it owns the workbooks made through Workbooks.Add and the Visible and
// UserControl flags that decide when they are handed over.
class TApplicationObject final : public TAutomationServerObject {
public:
    explicit TApplicationObject(TWorkbookHandOver handOver)
        : TAutomationServerObject(Members)
        , m_handOver(std::move(handOver)) {}

    // A visible application stays with the user when the program lets go of it.
    ~TApplicationObject() override {
        // An application never made visible drops its workbooks unseen when released.
        if (!m_visible)
            return;
        try {
            handOver();
        } catch (const std::exception& error) {
            // Nobody is left to catch it: the server reports its failure as a client would.
            ReportError(CleanDescription(error.what()));
        }
    }

    // A new workbook starts with the single sheet "Sheet1"; the returned reference stays valid
    // while the application lives.
    TOpenWorkbook& AddWorkbook() {
        auto added = std::make_unique<TOpenWorkbook>();
        added->workbook.sheets.emplace_back("Sheet1");
        m_workbooks.push_back(std::move(added));
        return *m_workbooks.back();
    }
    int WorkbookCount() const { return static_cast<int>(m_workbooks.size()); }

private:
    static constexpr std::string_view Members[] = {"Visible", "Workbooks", "UserControl"};
    // These follow the order of Members; keep the two in step.
    enum { Visible, Workbooks, UserControl };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override;

    // Each workbook is handed over once, even when that fails.
    void handOver() {
        // The flag is set before the call, so a failing hand-over is not retried; a throw ends the
        // loop, and later workbooks wait for the next UserControl put or for the destructor.
        for (const std::unique_ptr<TOpenWorkbook>& open : m_workbooks) {
            if (std::exchange(open->handedOver, true))
                continue;
            m_handOver(open->workbook);
        }
    }

    // Called once for each workbook.
    TWorkbookHandOver m_handOver;
    std::vector<std::unique_ptr<TOpenWorkbook>> m_workbooks;
    // Set through the Visible property; read by the destructor.
    bool m_visible = false;
    // Setting it true hands the workbooks over; setting it false does nothing more.
    bool m_userControl = false;
};

// Objects below the application hold a reference to it, so the model they point into lives
// as long as they do.
class TFontObject final : public TAutomationServerObject {
public:
    // Applies Bold and Color puts to one range of a sheet; gets fail in Expect.
    TFontObject(TAutomationValue application, TSheet& sheet, TCellRange range)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_sheet(sheet)
        , m_range(range) {}

private:
    static constexpr std::string_view Members[] = {"Bold", "Color"};
    enum { Bold, Color };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        Expect(kind, TCallKind::PropertyPut, arguments, 1);
        // Bold is stored as 1 or 0 in the format change.
        if (member == Bold)
            m_sheet.ApplyFormat(m_range, {TProperty::Bold, arguments[0].AsBoolean() ? 1u : 0u});
        else
            m_sheet.ApplyFormat(m_range, {TProperty::FontColour, colourArgument(arguments[0])});
        return {};
    }

    TAutomationValue m_application;
    TSheet& m_sheet;
    TCellRange m_range;
};

// Applies the fill colour to its range; Color is its only member, so the member number is not
// read.
class TInteriorObject final : public TAutomationServerObject {
public:
    TInteriorObject(TAutomationValue application, TSheet& sheet, TCellRange range)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_sheet(sheet)
        , m_range(range) {}

private:
    static constexpr std::string_view Members[] = {"Color"};

    TAutomationValue Dispatch(int, TCallKind kind, const TArguments& arguments) override {
        Expect(kind, TCallKind::PropertyPut, arguments, 1);
        m_sheet.ApplyFormat(m_range, {TProperty::FillColour, colourArgument(arguments[0])});
        return {};
    }

    TAutomationValue m_application;
    TSheet& m_sheet;
    TCellRange m_range;
};

// A rectangle of one sheet; Font and Interior pass it on unchanged, EntireColumn and EntireRow
// widen it.
class TRangeObject final : public TAutomationServerObject {
public:
    TRangeObject(TAutomationValue application, TSheet& sheet, TCellRange range)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_sheet(sheet)
        , m_range(range) {}

private:
    static constexpr std::string_view Members[] = {"Font",      "Interior",          "EntireColumn",
                                                   "EntireRow", "VerticalAlignment", "AutoFit"};
    enum { Font, Interior, EntireColumn, EntireRow, VerticalAlignment, AutoFit };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        switch (member) {
        case Font:
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            return MakeAutomationObject<TFontObject>(m_application, m_sheet, m_range);
        case Interior:
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            return MakeAutomationObject<TInteriorObject>(m_application, m_sheet, m_range);
        case EntireColumn:
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            // Keeps only the columns: A1:C1 becomes whole columns 1 to 3, which the export then
            // auto-fits.
            return MakeAutomationObject<TRangeObject>(
                m_application, m_sheet,
                TCellRange::Columns(m_range.firstColumn, m_range.lastColumn));
        case EntireRow:
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            return MakeAutomationObject<TRangeObject>(
                m_application, m_sheet, TCellRange::Rows(m_range.firstRow, m_range.lastRow));
        case VerticalAlignment:
            Expect(kind, TCallKind::PropertyPut, arguments, 1);
            // The alignment is stored as the model enum's integer value.
            m_sheet.ApplyFormat(m_range, {TProperty::VerticalAlignment,
                                          std::uint32_t(alignmentArgument(arguments[0]))});
            return {};
        case AutoFit:
            Expect(kind, TCallKind::Method, arguments, 0);
            m_sheet.AutoFit(m_range);
            return {};
        }
        // Reached only for a member number outside the enum.
        throw EOleSysError(oleerror::MemberNotFound);
    }

    TAutomationValue m_application;
    TSheet& m_sheet;
    TCellRange m_range;
};

// One sheet of one workbook; it keeps the workbook as well so Activate can find the sheet's index.
class TSheetObject final : public TAutomationServerObject {
public:
    TSheetObject(TAutomationValue application, TWorkbook& workbook, TSheet& sheet)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_workbook(workbook)
        , m_sheet(sheet) {}

    // Lets Worksheets.Add check by address that a sheet given as After is the last one.
    const TSheet& Sheet() const { return m_sheet; }

private:
    static constexpr std::string_view Members[] = {"Name", "Cells", "Range", "Rows", "Activate"};
    enum { Name, Cells, Range, Rows, Activate };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        switch (member) {
        case Name:
            // A put is told apart from a get by the call kind; anything that is no put must then
            // be a get without arguments.
            if (Includes(kind, TCallKind::PropertyPut)) {
                Expect(kind, TCallKind::PropertyPut, arguments, 1);
                m_sheet.SetName(arguments[0].AsText());
                return {};
            }
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            return TAutomationValue::Text(m_sheet.Name());
        case Cells:
            if (Includes(kind, TCallKind::PropertyPut)) {
                // A put takes row, column and the value, and the value is stored as text.
                Expect(kind, TCallKind::PropertyPut, arguments, 3);
                const TCellRange cell = cellArgument(arguments);
                m_sheet.SetText(cell.firstRow, cell.firstColumn, arguments[2].AsText());
                return {};
            }
            Expect(kind, TCallKind::PropertyGet, arguments, 2);
            return range(cellArgument(arguments));
        case Range: {
            Expect(kind, TCallKind::PropertyGet, arguments, 1);
            // A reference the parser cannot read comes back empty and fails the call with the text
            // quoted.
            const std::optional<TCellRange> parsed = ParseCellReference(arguments[0].AsText());
            if (!parsed)
                throw EOleException("'" + arguments[0].AsText() + "' is no cell reference");
            return range(*parsed);
        }
        case Rows: {
            Expect(kind, TCallKind::PropertyGet, arguments, 1);
            const std::int32_t row = integerArgument(arguments, 0);
            if (row < 1 || row > MaxRows)
                throw EOleException("The row lies outside the sheet");
            return range(TCellRange::Rows(row, row));
        }
        case Activate:
            Expect(kind, TCallKind::Method, arguments, 0);
            // The sheet is found by address; if it is no longer among the workbook's sheets, the
            // active sheet stays as it was.
            for (std::size_t index = 0; index < m_workbook.sheets.size(); ++index)
                if (&m_workbook.sheets[index] == &m_sheet)
                    m_workbook.activeSheet = static_cast<int>(index);
            return {};
        }
        throw EOleSysError(oleerror::MemberNotFound);
    }

    TAutomationValue range(const TCellRange& cells) {
        return MakeAutomationObject<TRangeObject>(m_application, m_sheet, cells);
    }

    TAutomationValue m_application;
    TWorkbook& m_workbook;
    TSheet& m_sheet;
};

// Adds sheets to one workbook and counts them.
class TWorksheetsObject final : public TAutomationServerObject {
public:
    TWorksheetsObject(TAutomationValue application, TWorkbook& workbook)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_workbook(workbook) {}

private:
    static constexpr std::string_view Members[] = {"Add", "Count"};
    enum { Add, Count };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        if (member == Count) {
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            return TAutomationValue::Int32(static_cast<std::int32_t>(m_workbook.sheets.size()));
        }
        Expect(kind, TCallKind::Method, arguments, 2);
        // Only the end of the workbook takes a sheet: the sheets others hold stay in place.
        const auto* after = dynamic_cast<const TSheetObject*>(arguments[1].ObjectValue());
        // Before must be empty and After must be this workbook's last sheet; dynamic_cast gives
        // null for any other object, which is refused too.
        if (arguments[0].Type() != TVarType::Empty || after == nullptr ||
            &after->Sheet() != &m_workbook.sheets.back())
            throw EOleException("A sheet is added only after the last sheet");
        // Named after the new count: a workbook of one sheet gains "Sheet2".
        m_workbook.sheets.emplace_back("Sheet" + std::to_string(m_workbook.sheets.size() + 1));
        // The new sheet becomes active, as ActiveSheet then returns it.
        m_workbook.activeSheet = static_cast<int>(m_workbook.sheets.size() - 1);
        return MakeAutomationObject<TSheetObject>(m_application, m_workbook,
                                                  m_workbook.sheets.back());
    }

    TAutomationValue m_application;
    TWorkbook& m_workbook;
};

// Gives out the active sheet or the worksheets collection; both are gets without arguments.
class TWorkbookObject final : public TAutomationServerObject {
public:
    TWorkbookObject(TAutomationValue application, TOpenWorkbook& workbook)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_workbook(workbook) {}

private:
    static constexpr std::string_view Members[] = {"ActiveSheet", "Worksheets"};
    enum { ActiveSheet, Worksheets };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        Expect(kind, TCallKind::PropertyGet, arguments, 0);
        TWorkbook& workbook = m_workbook.workbook;
        if (member == Worksheets)
            return MakeAutomationObject<TWorksheetsObject>(m_application, workbook);
        // A new sheet object each call, for the sheet at activeSheet when the call is made.
        return MakeAutomationObject<TSheetObject>(
            m_application, workbook,
            workbook.sheets.at(static_cast<std::size_t>(workbook.activeSheet)));
    }

    TAutomationValue m_application;
    TOpenWorkbook& m_workbook;
};

// Adds workbooks to the application and counts them.
class TWorkbooksObject final : public TAutomationServerObject {
public:
    TWorkbooksObject(TAutomationValue application, TApplicationObject& owner)
        : TAutomationServerObject(Members)
        , m_application(std::move(application))
        , m_owner(owner) {}

private:
    static constexpr std::string_view Members[] = {"Add", "Count"};
    enum { Add, Count };

    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        if (member == Count) {
            Expect(kind, TCallKind::PropertyGet, arguments, 0);
            return TAutomationValue::Int32(m_owner.WorkbookCount());
        }
        Expect(kind, TCallKind::Method, arguments, 0);
        // The new workbook belongs to the application; the returned object only refers to it.
        return MakeAutomationObject<TWorkbookObject>(m_application, m_owner.AddWorkbook());
    }

    TAutomationValue m_application;
    TApplicationObject& m_owner;
};

TAutomationValue TApplicationObject::Dispatch(int member, TCallKind kind,
                                              const TArguments& arguments) {
    // Picks the flag a Visible or UserControl call reads or writes; for Workbooks it is bound but
    // not used.
    bool& flag = member == Visible ? m_visible : m_userControl;
    switch (member) {
    case Workbooks:
        Expect(kind, TCallKind::PropertyGet, arguments, 0);
        return MakeAutomationObject<TWorkbooksObject>(selfValue(this), *this);
    case Visible:
    case UserControl:
        if (Includes(kind, TCallKind::PropertyPut)) {
            Expect(kind, TCallKind::PropertyPut, arguments, 1);
            flag = arguments[0].AsBoolean();
            // Only a put of true on UserControl hands over; Visible alone waits for the
            // destructor.
            if (member == UserControl && m_userControl)
                handOver();
            return {};
        }
        Expect(kind, TCallKind::PropertyGet, arguments, 0);
        return TAutomationValue::Boolean(flag);
    }
    throw EOleSysError(oleerror::MemberNotFound);
}

} // namespace

// Uses HandOverToDesktop, which writes each workbook into the cache folder and opens it.
void RegisterSpreadsheetServer() {
    RegisterSpreadsheetServer(HandOverToDesktop);
}

void RegisterSpreadsheetServer(TWorkbookHandOver handOver) {
    // Each call of the factory makes a new application with no workbooks, sharing only the
    // hand-over.
    RegisterAutomationServer(SpreadsheetProgId, [handOver = std::move(handOver)] {
        return MakeAutomationObject<TApplicationObject>(handOver);
    });
}

} // namespace sumbrook
