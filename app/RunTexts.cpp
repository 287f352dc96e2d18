/*
 * Maps each row kind to its status text and marker, and builds the summary words, the summary
 * colour, the creation report and the replace question from a run's results. SummaryWords and
 * SummaryColour test the same cases in the same order: a stopped run first, then errors, then no
 * rows at all, then a clean result. For example, a run stopped after 3 of 10 entries with one
 * error gives "Stopped after 3 of 10 entries" with the count "1", shown in red.
 */
#include "RunTexts.h"

#include "lists/ReplacedFile.h"

namespace sumbrook {

// NotInList is tested first, so such a row gets the amber marker. Every other kind is red or green
// according to IsError.
int MarkerOf(TRowKind kind) {
    if (kind == TRowKind::NotInList)
        return MarkerNew;
    return IsError(kind) ? MarkerError : MarkerOk;
}

std::string_view StatusText(TRowKind kind) {
    switch (kind) {
    case TRowKind::Ok:
        return StatusOk;
    case TRowKind::Changed:
        return StatusChanged;
    case TRowKind::Missing:
        return StatusMissing;
    case TRowKind::Unreadable:
        return StatusUnreadable;
    case TRowKind::Unrecognised:
        return StatusUnrecognised;
    case TRowKind::NotAList:
        return StatusNotAList;
    case TRowKind::NotInList:
        return StatusNotInList;
    }
    // A value outside the listed enumerators falls out of the switch and gets an empty status.
    return {};
}

std::string ResultLineText(const TResultRow& row) {
    const std::string_view status = StatusText(row.kind);
    std::string line;
    // The space reserved covers the status, ": " and the shown path. For example, a Changed row
    // for "a.txt" gives "ERROR - File Changed!: a.txt".
    line.reserve(status.size() + 2 + row.shown.size());
    line += status;
    line += ": ";
    line += row.shown;
    return line;
}

TSummaryWords SummaryWords(const TCheckSummary& summary) {
    const std::size_t errors = summary.Errors();
    // Once the tree was looked through, the summary tells what it found there too: "2" and
    // "error(s) found, 5 file(s) not in the list", and says so when only the folders the list
    // names were looked through.
    const std::string notInListText =
        summary.walked ? ", " + std::to_string(summary.Count(TRowKind::NotInList)) +
                             " file(s) not in the list" +
                             (summary.onlyNamedFolders
                                  ? " \u00B7 looked only through the folders the list names"
                                  : "")
                       : std::string();
    // The count is left empty when there are no errors, so Label6 is not shown.
    const std::string errorCount = errors > 0 ? std::to_string(errors) : std::string();
    if (summary.stopped)
        return {"Stopped after " + std::to_string(summary.checked) + " of " +
                    std::to_string(summary.entries) + " entries" + notInListText,
                errorCount};
    if (errors > 0)
        return {"error(s) found" + notInListText, errorCount};
    // An empty file, or one that is no checksum list, proves nothing.
    if (summary.Rows() == 0)
        return {"No checksums found", {}};
    return {"No errors found" + notInListText, {}};
}

std::uint32_t SummaryColour(const TCheckSummary& summary) {
    // A stopped run, any error, or no rows at all gives red, even when files not in the list were
    // found. Zero errors with 2 files not in the list gives amber; zero of both gives dark green.
    if (summary.stopped || summary.Errors() > 0 || summary.Rows() == 0)
        return Red;
    return summary.Count(TRowKind::NotInList) > 0 ? Amber : DarkGreen;
}

std::string UnreadFoldersMessage(int folders) {
    return std::to_string(folders) +
           " folder(s) could not be read; files in them that are not in the list cannot be "
           "shown.";
}

std::string CreationReport(const TCreationEnd& end) {
    std::string report = std::to_string(end.written) + " Checksums Created.";
    // For example, written 8, leftOut 2 and stopped gives "8 Checksums Created. 2 file(s) could
    // not be read. Stopped by the user."
    if (end.leftOut > 0)
        report += ' ' + std::to_string(end.leftOut) + " file(s) could not be read.";
    if (end.unreadFolders > 0)
        report += ' ' + std::to_string(end.unreadFolders) + " folder(s) could not be read.";
    if (end.stopped)
        report += " Stopped by the user.";
    return report;
}

std::string ReplaceQuestion(const std::string& path) {
    // Only a NotAList verdict changes the wording; any other verdict gets the plain "already
    // exists."
    const bool notAList = JudgeReplacedFile(path).kind == TReplacedKind::NotAList;
    return path + (notAList ? " already exists and is not a checksum list." : " already exists.") +
           "\nDo you want to replace it?";
}

} // namespace sumbrook
