/*
 * Keeps one sheet's cells, rows and columns with their formats, and parses and names A1-style
 * references. Formats are interned: each distinct TCellFormat gets one id in m_formats, found
 * again through m_formatIds. Cells, rows and columns store only ids, with id 0 the default.
 * ApplyFormat moves every affected id to a changed one through a map kept for the call, so cells
 * sharing a format intern the result once. touch makes cells on demand, seeding a new cell from
 * its row's format, else its column's.
 */
#include "Workbook.h"

#include "TextWidth.h"
#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sumbrook {

namespace {

// Both limits count code points through codePointCount, not bytes.
constexpr std::size_t MaxSheetName = 31;
constexpr std::size_t MaxCellText = 32767;
// A range formatted cell by cell; larger ones are whole rows or columns in practice.
constexpr long long MaxFormattedCells = 1 << 22;

// Steps as DecodeCodePoint does: a two-byte "é" counts 1, and a stray 0xFF byte also counts 1.
std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length, ++count)
        DecodeCodePoint(text, at, length);
    return count;
}

// One corner: [$]letters[$]digits, moving at past it.
std::optional<std::pair<int, int>> parseCorner(std::string_view text, std::size_t& at) {
    const auto take = [&](char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    // Each dollar sign is optional and only skipped; absolute and relative references parse alike.
    take('$');
    long column = 0;
    std::size_t letters = 0;
    // Letters are bijective base 26: "AB" gives 1 * 26 + 2 = 28; three letters at most keep the
    // column within 18,278 before the MaxColumns check.
    for (; at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])); ++at) {
        if (++letters > 3)
            return std::nullopt;
        column = column * 26 + (std::toupper(static_cast<unsigned char>(text[at])) - 'A' + 1);
    }
    take('$');
    long row = 0;
    std::size_t digits = 0;
    // Seven digits at most keep the row small before the MaxRows check; leading zeros count toward
    // the seven, so "A0000001" is row 1.
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        if (++digits > 7)
            return std::nullopt;
        row = row * 10 + (text[at] - '0');
    }
    // A missing part, row 0 and coordinates past the sheet's size all fail.
    if (letters == 0 || digits == 0 || column > MaxColumns || row < 1 || row > MaxRows)
        return std::nullopt;
    // The pair is row first, then column.
    return std::pair<int, int>(int(row), int(column));
}

} // namespace

// The one value is read per property: nonzero is bold, any value is stored as a colour, and an
// alignment is the enum's order, 0 for Top to 4 for Distributed.
void TFormatChange::ApplyTo(TCellFormat& format) const {
    switch (property) {
    case TProperty::Bold:
        format.bold = value != 0;
        break;
    case TProperty::FontColour:
        format.fontColour = value;
        break;
    case TProperty::FillColour:
        format.fillColour = value;
        break;
    case TProperty::VerticalAlignment:
        format.vertical = TVerticalAlignment(value);
        break;
    }
}

// Either corner may come first: "C3:A1" gives rows 1 to 3 and columns 1 to 3, as min and max
// reorder them.
std::optional<TCellRange> ParseCellReference(std::string_view reference) {
    std::size_t at = 0;
    const auto first = parseCorner(reference, at);
    if (!first)
        return std::nullopt;
    auto last = first;
    // Without a colon, both corners are the first cell.
    if (at < reference.size() && reference[at] == ':') {
        ++at;
        last = parseCorner(reference, at);
        if (!last)
            return std::nullopt;
    }
    // Anything left over, such as a second colon, rejects the whole reference.
    if (at != reference.size())
        return std::nullopt;
    return TCellRange{std::min(first->first, last->first), std::min(first->second, last->second),
                      std::max(first->first, last->first), std::max(first->second, last->second)};
}

// Builds letters from the right: 28 gives 'A' + 27 % 26 = 'B', then column 27 / 26 = 1 gives 'A',
// so "AB"; zero or below gives an empty name.
std::string ColumnName(int column) {
    std::string name;
    for (; column > 0; column = (column - 1) / 26)
        name.insert(name.begin(), char('A' + (column - 1) % 26));
    return name;
}

TSheet::TSheet(std::string name)
    : m_name(std::move(name)) {}

// The length is in code points, while the forbidden characters are ASCII, so a byte search finds
// them; on a throw the old name stays.
void TSheet::SetName(std::string name) {
    const std::size_t length = codePointCount(name);
    if (length == 0 || length > MaxSheetName ||
        name.find_first_of(":\\/?*[]") != std::string::npos || name.front() == '\'' ||
        name.back() == '\'')
        throw std::invalid_argument("A sheet name must hold 1 to 31 characters, none of "
                                    ": \\ / ? * [ ], and may not start or end with an apostrophe");
    m_name = std::move(name);
}

// The check comes before touch, so a rejected text does not create the cell.
void TSheet::SetText(int row, int column, std::string text) {
    if (codePointCount(text) > MaxCellText)
        throw std::invalid_argument("A cell holds at most 32,767 characters");
    touch(row, column).text = std::move(text);
}

// The would-be id is m_formats.size(), and the format is pushed only when new, so the vector and
// the map stay in step with ids dense from 0.
std::uint32_t TSheet::intern(const TCellFormat& format) {
    const auto [found, added] =
        m_formatIds.try_emplace(format, static_cast<std::uint32_t>(m_formats.size()));
    if (added)
        m_formats.push_back(format);
    return found->second;
}

// The format is copied out of m_formats because intern may grow the vector; an id already in done
// returns its earlier result.
std::uint32_t TSheet::changed(std::uint32_t format, const TFormatChange& change,
                              std::map<std::uint32_t, std::uint32_t>& done) {
    const auto known = done.find(format);
    if (known != done.end())
        return known->second;
    TCellFormat result = m_formats.at(format);
    change.ApplyTo(result);
    const std::uint32_t id = intern(result);
    done.emplace(format, id);
    return id;
}

// A row's format wins over a column's; with neither, the cell starts from id 0.
std::uint32_t TSheet::formatForNewCell(int row, int column) const {
    const auto inRow = m_rows.find(row);
    if (inRow != m_rows.end() && inRow->second.format)
        return *inRow->second.format;
    const auto inColumn = m_columns.find(column);
    if (inColumn != m_columns.end() && inColumn->second.format)
        return *inColumn->second.format;
    return 0;
}

// The row is made if missing, and its vector grows to column entries with absent cells filling the
// gap; column must be at least 1, and the reference lasts only until the vector grows again.
TCell& TSheet::touch(int row, int column) {
    TRow& cells = m_rows[row];
    if (cells.cells.size() < static_cast<std::size_t>(column))
        cells.cells.resize(static_cast<std::size_t>(column));
    TCell& cell = cells.cells[static_cast<std::size_t>(column - 1)];
    if (!cell.present) {
        cell.format = formatForNewCell(row, column);
        cell.present = true;
    }
    return cell;
}

// Three cases: whole rows, whole columns, or a bounded block.
void TSheet::ApplyFormat(const TCellRange& range, const TFormatChange& change) {
    std::map<std::uint32_t, std::uint32_t> done;
    if (range.EntireRows() && range.EntireColumns())
        throw std::invalid_argument("A format for the whole sheet is not kept");

    if (range.EntireRows()) {
        for (int r = range.firstRow; r <= range.lastRow; ++r) {
            // Where a formatted column crosses the row, the crossing cell keeps the column's
            // format under the row's change.
            for (const auto& [c, column] : m_columns)
                if (column.format)
                    touch(r, c);
            // An unset row format starts from the default, so making row 3 bold gives the row a
            // bold format id.
            TRow& row = m_rows[r];
            row.format = changed(row.format.value_or(0), change, done);
            // Present cells take the change, including those just made at formatted columns;
            // absent cells get the row's new format when created.
            for (TCell& cell : row.cells)
                if (cell.present)
                    cell.format = changed(cell.format, change, done);
        }
        return;
    }

    if (range.EntireColumns()) {
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            // Only rows that exist are visited; a formatted row gets its crossing cell made first,
            // so the cell keeps the row's format under the column's change.
            for (auto& [r, row] : m_rows) {
                if (row.format)
                    touch(r, c);
                if (row.cells.size() >= static_cast<std::size_t>(c)) {
                    TCell& cell = row.cells[static_cast<std::size_t>(c - 1)];
                    if (cell.present)
                        cell.format = changed(cell.format, change, done);
                }
            }
            // The column's own format changes after its cells, so cells made later in it start
            // from the new format unless their row has one.
            TColumn& column = m_columns[c];
            column.format = changed(column.format.value_or(0), change, done);
        }
        return;
    }

    // Counted in long long, as two sheet-sized sides overflow int. A1:D1048575 is 4,194,300 cells
    // and passes; a fifth column fails.
    const long long count = static_cast<long long>(range.lastRow - range.firstRow + 1) *
                            (range.lastColumn - range.firstColumn + 1);
    if (count > MaxFormattedCells)
        throw std::invalid_argument("The range is too large to be formatted cell by cell");
    // Every cell of the block is made, even an empty one, so it can carry the format.
    for (int r = range.firstRow; r <= range.lastRow; ++r)
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            TCell& cell = touch(r, c);
            cell.format = changed(cell.format, change, done);
        }
}

void TSheet::AutoFit(const TCellRange& range) {
    if (range.EntireRows())
        return;
    // -1 marks a column with no text in the range, which keeps its width.
    std::vector<int> widest(static_cast<std::size_t>(range.lastColumn - range.firstColumn + 1), -1);
    // Only existing rows within the range are walked, through the ordered map's bounds.
    const auto end = m_rows.upper_bound(range.lastRow);
    for (auto row = m_rows.lower_bound(range.firstRow); row != end; ++row) {
        const std::vector<TCell>& cells = row->second.cells;
        // Columns past the row's vector hold no cells.
        const int last = std::min(range.lastColumn, static_cast<int>(cells.size()));
        for (int c = range.firstColumn; c <= last; ++c) {
            const TCell& cell = cells[static_cast<std::size_t>(c - 1)];
            if (!cell.present || cell.text.empty())
                continue;
            int& width = widest[static_cast<std::size_t>(c - range.firstColumn)];
            // Bold is taken from the cell's own format, as it changes the measured width.
            width = std::max(width, TextPixelWidth(cell.text, Format(cell.format).bold));
        }
    }
    // Widths are only set for columns that had text, creating their m_columns entries if needed.
    for (std::size_t i = 0; i < widest.size(); ++i)
        if (widest[i] >= 0)
            m_columns[range.firstColumn + static_cast<int>(i)].width = FittedColumnWidth(widest[i]);
}

// Absent cells inside the vector also give nullptr.
const TCell* TSheet::CellAt(int row, int column) const {
    const auto found = m_rows.find(row);
    if (found == m_rows.end() || found->second.cells.size() < static_cast<std::size_t>(column))
        return nullptr;
    const TCell& cell = found->second.cells[static_cast<std::size_t>(column - 1)];
    return cell.present ? &cell : nullptr;
}

// An absent cell shows what it would get if made now: its row's format, else its column's.
const TCellFormat& TSheet::ShownFormat(int row, int column) const {
    if (const TCell* cell = CellAt(row, column))
        return Format(cell->format);
    return Format(formatForNewCell(row, column));
}

// An unknown column or one without a width gives DefaultColumnWidth.
double TSheet::ColumnWidth(int column) const {
    const auto found = m_columns.find(column);
    return found != m_columns.end() && found->second.width ? *found->second.width
                                                           : DefaultColumnWidth;
}

} // namespace sumbrook
