// The workbook the spreadsheet server builds from the calls it is given: sheets with their cell
// texts, and formats set on cells, ranges, rows and columns merged the way a spreadsheet shows
// them (a later change wins; a row's or column's format reaches the cells it holds and the
// cells made in it later), and column widths fitted to the contents.
#pragma once

#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sumbrook {

inline constexpr int MaxRows = 1048576;
inline constexpr int MaxColumns = 16384;

enum class TVerticalAlignment { Top, Centre, Bottom, Justify, Distributed };

struct TCellFormat {
    bool bold = false;
    std::optional<std::uint32_t> fontColour; // 0xRRGGBB; none is the automatic colour
    std::optional<std::uint32_t> fillColour; // 0xRRGGBB, a solid fill; none is no fill
    TVerticalAlignment vertical = TVerticalAlignment::Bottom;

    auto operator<=>(const TCellFormat&) const = default;
};

// One property set on everything a range covers.
struct TFormatChange {
    enum class TProperty { Bold, FontColour, FillColour, VerticalAlignment };
    TProperty property;
    std::uint32_t value; // a boolean as 0 or 1, a colour as 0xRRGGBB, an alignment's order

    void ApplyTo(TCellFormat& format) const;
};

// Rows and columns from 1, both ends included.
struct TCellRange {
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;

    static TCellRange Cell(int row, int column) { return {row, column, row, column}; }
    static TCellRange Rows(int first, int last) { return {first, 1, last, MaxColumns}; }
    static TCellRange Columns(int first, int last) { return {1, first, MaxRows, last}; }
    bool EntireRows() const { return firstColumn == 1 && lastColumn == MaxColumns; }
    bool EntireColumns() const { return firstRow == 1 && lastRow == MaxRows; }
    bool operator==(const TCellRange&) const = default;
};

// "B2", "A1:E1", "$A$1:$C$1" (either corner first); none for anything else.
std::optional<TCellRange> ParseCellReference(std::string_view reference);
// "A" for 1, "Z" for 26, "AA" for 27.
std::string ColumnName(int column);

struct TCell {
    std::string text;
    std::uint32_t format = 0;
    bool present = false; // the cell has been given a value or a format
};

struct TRow {
    std::optional<std::uint32_t> format;
    std::vector<TCell> cells; // cells[c - 1]
};

struct TColumn {
    std::optional<double> width; // in characters; none is the default width
    std::optional<std::uint32_t> format;
};

class TSheet {
public:
    explicit TSheet(std::string name);

    const std::string& Name() const { return m_name; }
    // Sheet names hold 1 to 31 characters, none of : \ / ? * [ ], and neither start nor end
    // with an apostrophe. Throws std::invalid_argument.
    void SetName(std::string name);

    // The cell's text; a new cell takes its row's format, else its column's. Throws
    // std::invalid_argument for a text longer than a cell holds (32,767 characters).
    void SetText(int row, int column, std::string text);
    void ApplyFormat(const TCellRange& range, const TFormatChange& change);
    // Fits the columns of the range to the texts the range holds in them; a column without
    // text keeps its width. Row heights are not kept, so rows are left as they are.
    void AutoFit(const TCellRange& range);

    const std::map<int, TRow>& Rows() const { return m_rows; }
    const std::map<int, TColumn>& Columns() const { return m_columns; }
    const TCellFormat& Format(std::uint32_t id) const { return m_formats.at(id); }
    // The cell if it is present.
    const TCell* CellAt(int row, int column) const;
    // The format a cell shows, whether it is present or not.
    const TCellFormat& ShownFormat(int row, int column) const;
    double ColumnWidth(int column) const;

private:
    std::uint32_t intern(const TCellFormat& format);
    std::uint32_t changed(std::uint32_t format, const TFormatChange& change,
                          std::map<std::uint32_t, std::uint32_t>& done);
    std::uint32_t formatForNewCell(int row, int column) const;
    TCell& touch(int row, int column);

    std::string m_name;
    std::map<int, TRow> m_rows;
    std::map<int, TColumn> m_columns;
    std::vector<TCellFormat> m_formats{TCellFormat{}}; // id 0 is the default format
    std::map<TCellFormat, std::uint32_t> m_formatIds{{TCellFormat{}, 0}};
};

struct TWorkbook {
    // A sheet added at the end leaves the others where they are.
    std::deque<TSheet> sheets;
    int activeSheet = 0;
};

} // namespace sumbrook
