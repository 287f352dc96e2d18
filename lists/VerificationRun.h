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

void VerifyBtnClick(TPage& page);
// Reads the list at listPath into the results view; returns the number of results.
int RunCheck(TPage& page, const std::string& listPath);
void TabSheet2Show(TPage& page);

} // namespace sumbrook
