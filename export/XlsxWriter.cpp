/*
 * Writes a TWorkbook to an .xlsx file through libxlsxwriter in constant-memory mode. WriteXlsx
 * adds the sheets in deque order, activates the chosen one and hands each to writeSheet.
 * writeSheet sets column widths and formats first, then writes rows in ascending order as that
 * mode needs. TFormats turns a sheet's format ids into library formats when first used, and id 0
 * becomes no format at all. Library errors become std::runtime_error naming the path, through
 * check.
 */
#include "XlsxWriter.h"

#include "Utf8.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <xlsxwriter.h>

namespace sumbrook {

namespace {

// Lets unique_ptr free the workbook if writing throws before close.
struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

void check(lxw_error error, const std::string& path) {
    if (error != LXW_NO_ERROR)
        throw std::runtime_error("The workbook " + path +
                                 " cannot be written: " + lxw_strerror(error));
}

// So 0x000000 goes as LXW_COLOR_BLACK, and any other value, such as 0xFF0000, passes as it is.
lxw_color_t colourOf(std::uint32_t rgb) {
    // The library reads 0 as "no colour"; black has a value of its own.
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(rgb);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The library's formats for one sheet's format ids, made when first used.
class TFormats {
public:
    // Ids belong to one TSheet, so each sheet gets its own instance, which holds a reference to
    // the sheet and must not outlive it.
    TFormats(lxw_workbook* workbook, const TSheet& sheet)
        : m_workbook(workbook)
        , m_sheet(sheet) {}

    // Id 0 gives a null format, which the library writes with its defaults; a placeholder is
    // inserted first, so each id gets at most one format made.
    lxw_format* Of(std::uint32_t id) {
        if (id == 0)
            return nullptr;
        const auto [found, added] = m_made.try_emplace(id, nullptr);
        if (added)
            found->second = make(m_sheet.Format(id));
        return found->second;
    }

private:
    // The library owns the format and frees it with the workbook; only what differs from the
    // default is set, so Bottom, the default vertical alignment, sets nothing.
    lxw_format* make(const TCellFormat& format) {
        lxw_format* made = workbook_add_format(m_workbook);
        if (made == nullptr)
            throw std::runtime_error("Out of memory while writing a workbook");
        if (format.bold)
            format_set_bold(made);
        if (format.fontColour)
            format_set_font_color(made, colourOf(*format.fontColour));
        if (format.fillColour) {
            // The background colour only shows with a fill pattern set.
            format_set_pattern(made, LXW_PATTERN_SOLID);
            format_set_bg_color(made, colourOf(*format.fillColour));
        }
        switch (format.vertical) {
        case TVerticalAlignment::Top:
            format_set_align(made, LXW_ALIGN_VERTICAL_TOP);
            break;
        case TVerticalAlignment::Centre:
            format_set_align(made, LXW_ALIGN_VERTICAL_CENTER);
            break;
        case TVerticalAlignment::Bottom:
            break;
        case TVerticalAlignment::Justify:
            format_set_align(made, LXW_ALIGN_VERTICAL_JUSTIFY);
            break;
        case TVerticalAlignment::Distributed:
            format_set_align(made, LXW_ALIGN_VERTICAL_DISTRIBUTED);
            break;
        }
        return made;
    }

    lxw_workbook* m_workbook;
    const TSheet& m_sheet;
    std::map<std::uint32_t, lxw_format*> m_made;
};

void writeSheet(lxw_workbook* workbook, lxw_worksheet* worksheet, const TSheet& sheet,
                const std::string& path) {
    TFormats formats(workbook, sheet);
    for (const auto& [c, column] : sheet.Columns()) {
        // The model counts columns from 1, the library from 0.
        const auto index = static_cast<lxw_col_t>(c - 1);
        // A column with a format but no width keeps the library's default width.
        check(worksheet_set_column(worksheet, index, index,
                                   column.width.value_or(LXW_DEF_COL_WIDTH),
                                   formats.Of(column.format.value_or(0))),
              path);
    }
    // Row by row, in order: the library keeps one row in memory at a time.
    for (const auto& [r, row] : sheet.Rows()) {
        const auto rowIndex = static_cast<lxw_row_t>(r - 1);
        // The row format is set before the row's cells are written.
        if (row.format)
            check(
                worksheet_set_row(worksheet, rowIndex, LXW_DEF_ROW_HEIGHT, formats.Of(*row.format)),
                path);
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const TCell& cell = row.cells[c];
            if (!cell.present)
                continue;
            // c is already zero-based, since cells[c - 1] holds column c.
            const auto column = static_cast<lxw_col_t>(c);
            lxw_format* format = formats.Of(cell.format);
            // Text always goes through worksheet_write_string, so it is never read as a formula or
            // number; an empty formatted cell is written blank to keep its format, and an empty
            // default one is skipped.
            if (!cell.text.empty())
                check(worksheet_write_string(worksheet, rowIndex, column,
                                             XlsxCellText(cell.text).c_str(), format),
                      path);
            else if (format != nullptr)
                check(worksheet_write_blank(worksheet, rowIndex, column, format), path);
        }
    }
}

} // namespace

// "_x0041_" becomes "_x005F_x0041_": _x005F_ reads back as the underscore, and the rest then stays
// literal text.
std::string XlsxCellText(std::string_view text) {
    const std::string wellFormed = WellFormedUtf8(text);
    std::string result;
    result.reserve(wellFormed.size());
    for (std::size_t i = 0; i < wellFormed.size(); ++i) {
        // compare clips at the text's end, and the bound check comes before reading up to i + 6.
        const bool escapeLike = wellFormed.compare(i, 2, "_x") == 0 && i + 7 <= wellFormed.size() &&
                                isHex(wellFormed[i + 2]) && isHex(wellFormed[i + 3]) &&
                                isHex(wellFormed[i + 4]) && isHex(wellFormed[i + 5]) &&
                                wellFormed[i + 6] == '_';
        if (escapeLike)
            result += "_x005F_";
        else
            result += wellFormed[i];
    }
    return result;
}

void WriteXlsx(const TWorkbook& workbook, const std::string& path) {
    // Constant-memory mode flushes each row once a later one is started, which is why rows are
    // written in order.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookFree> book(workbook_new_opt(path.c_str(), &options));
    if (!book)
        throw std::runtime_error("The workbook " + path + " cannot be written");

    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const TSheet& sheet = workbook.sheets[i];
        lxw_worksheet* worksheet =
            workbook_add_worksheet(book.get(), WellFormedUtf8(sheet.Name()).c_str());
        if (worksheet == nullptr)
            throw std::runtime_error("The workbook " + path + " cannot take the sheet " +
                                     sheet.Name());
        // An activeSheet outside the sheets' indexes activates none of them here.
        if (static_cast<int>(i) == workbook.activeSheet)
            worksheet_activate(worksheet);
        writeSheet(book.get(), worksheet, sheet, path);
    }
    // Closing writes the file and frees the workbook, whatever it returns.
    check(workbook_close(book.release()), path);
}

} // namespace sumbrook
