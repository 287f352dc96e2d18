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

void VerifyBtnClick(TPage& page);
// Reads the list at listPath into the results view; returns the number of results.
int RunCheck(TPage& page, const std::string& listPath);
void TabSheet2Show(TPage& page);

} // namespace sumbrook
