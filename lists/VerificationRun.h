// The verification run: every entry of a checksum list is judged against the file it names,
// one result line with a marker per entry, and a summary of the errors.
#pragma once

#include "Page.h"

#include <string>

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

// What a verification came to.
struct TCheckEnd {
    int results = 0;         // rows it made
    std::size_t entries = 0; // entries the list holds
    std::size_t checked = 0; // entries judged before the end or the stop
    bool stopped = false;
    bool walked = false;           // the tree was looked through for files not in the list
    int unreadFolders = 0;         // folders of that tree that could not be read
    bool onlyNamedFolders = false; // only the folders the entries lie in were looked through
};

void VerifyBtnClick(TPage& page);
// Verifies the list at listPath as VerifyBtnClick does once the open dialog has chosen it; the
// dialog keeps its name, so the next one starts in the list's folder.
void VerifyList(TPage& page, const std::string& listPath);
// The worker's part of a verification: reads the list at listPath and posts a result row with
// its marker for each entry and each line it cannot read; with notInList, then one for each
// file of the tree the entries lie in that no entry names, the list itself left out.
void CheckList(TPage& page, TRunWorker& worker, const std::string& listPath, TCheckEnd& end,
               bool notInList = false);
// The page shown again: the list path, the results with their markers and the summary go.
void TabSheet2Show(TPage& page);

} // namespace sumbrook
