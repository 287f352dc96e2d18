// How the runs' results are shown: a verification row's status and marker, the summary's words
// and colour, a creation's report, the question before a file is replaced by a list. Each text
// is written here once; the window, the headless page, the exports and the command line take
// them from here.
#pragma once

#include "lists/RunResults.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sumbrook {

// The marker images beside results: green, red, and amber for a file the list does not name.
inline constexpr int MarkerOk = 0;
inline constexpr int MarkerError = 1;
inline constexpr int MarkerNew = 2;
int MarkerOf(TRowKind kind);

// Label colours as 0xRRGGBB.
inline constexpr std::uint32_t Red = 0xFF0000;
inline constexpr std::uint32_t DarkGreen = 0x008000;
// The summary of a verification without errors that found files the list does not name.
inline constexpr std::uint32_t Amber = 0xC07000;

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
// The summary's colour: red but for a verification without errors, amber when that found files
// the list does not name.
std::uint32_t SummaryColour(const TCheckSummary& summary);
// What the user is told when folders of the tree a list covers could not be looked through.
std::string UnreadFoldersMessage(int folders);

// "N Checksums Created.", and what could not be read and whether the user stopped the run.
std::string CreationReport(const TCreationEnd& end);

// The question asked before the file at path is replaced by a list: it names the file, and says
// when it is no checksum list.
std::string ReplaceQuestion(const std::string& path);

} // namespace sumbrook
