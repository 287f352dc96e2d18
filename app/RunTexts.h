// The words the runs' results are shown in: a verification row's status, a creation's report,
// the question before a file is replaced by a list. Each text is written here once; the window's
// pages, the exports and the command line take them from here.
#pragma once

#include "lists/RunResults.h"

#include <string>
#include <string_view>

namespace sumbrook {

inline constexpr std::string_view StatusOk = "File OK";
inline constexpr std::string_view StatusChanged = "ERROR - File Changed!";
inline constexpr std::string_view StatusMissing = "ERROR - Missing File!";
inline constexpr std::string_view StatusUnreadable = "ERROR - Unreadable File!";
// A line of the list in none of the forms it could hold; its result shows the line.
inline constexpr std::string_view StatusUnrecognised = "ERROR - Unrecognised Line!";
// A file that holds no entry and binary bytes: one result for it, not one per line.
inline constexpr std::string_view StatusNotAList = "ERROR - Not A Checksum List!";
// A file of the tree the list covers that no entry names; no error.
inline constexpr std::string_view StatusNotInList = "NEW - Not In List";

std::string_view StatusText(TRowKind kind);
// The row as the results view shows it: "STATUS: shown".
std::string ResultLineText(const TResultRow& row);

// The summary of a verification in words, as the verify page's labels show it: Label5's text,
// and Label6's (the number of errors; empty when it is not shown).
struct TSummaryWords {
    std::string status;
    std::string errors;
};
TSummaryWords SummaryWords(const TCheckSummary& summary);
// What the user is told when folders of the tree a list covers could not be looked through.
std::string UnreadFoldersMessage(int folders);

// "N Checksums Created.", and what could not be read and whether the user stopped the run.
std::string CreationReport(const TCreationEnd& end);

// The question asked before the file at path is replaced by a list: it names the file, and says
// when it is no checksum list.
std::string ReplaceQuestion(const std::string& path);

} // namespace sumbrook
