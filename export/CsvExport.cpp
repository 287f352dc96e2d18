#include "CsvExport.h"

#include "platform/TextFileWriter.h"

namespace sumbrook {

namespace {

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

void WriteCsv(const std::string& path, std::span<const TExportRow> rows) {
    TTextFileWriter file(path);
    for (std::size_t index = 0; index < rows.size(); ++index)
        file.WriteLine(std::to_string(index) + "," + CsvField(rows[index].status) + "," +
                       CsvPathField(rows[index].path));
    file.Close();
}

} // namespace sumbrook
