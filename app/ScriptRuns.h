// The command line for scripts: "--check" verifies lists and "--create" writes one, through the
// same runs as the window's pages, with no window, no display and no single-instance guard.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sumbrook {

// What --check prints: every row, only the failures, or nothing.
enum class TCheckOutput { Rows, Failures, Nothing };

// A list to check: its absolute path, and its name as the script gave it, which the output uses.
struct TListToCheck {
    std::string path;
    std::string name;
};

// Verifies each list in turn as the verify page does, printing a line per result row to out in
// md5sum's manner ("PATH: OK", "PATH: FAILED", "PATH: FAILED open or read", and for the rows
// md5sum has no word for "LIST: FAILED unrecognised line N: TEXT" and "LIST: FAILED not a
// checksum list"), the run's messages and each list's summary to err. Returns the exit status:
// 2 when a list could not be read or out could not be written ("sumbrook: write error: REASON"
// on err), else 1 when any row failed or a list held no checksums, else 0.
int RunCheck(const std::vector<TListToCheck>& lists, TCheckOutput output, std::FILE* out,
             std::FILE* err, unsigned jobs = 0);

// Writes the checksum list at list, as the create page does, of the files given (regular files
// of one folder) or of every file of the one folder given, and prints the final message to out
// and the run's messages to err. A list that would be one of those files, or would replace an
// existing file that is no checksum list (unless forced; an empty file holds nothing to lose),
// is refused before anything is written. Returns 0 when every file is in the list, 1 when some
// could not be read, 2 when the paths cannot be listed, the list is refused or could not be
// written, or out could not be written.
int RunCreate(const std::string& list, const std::vector<std::string>& paths, bool force,
              std::FILE* out, std::FILE* err, unsigned jobs = 0);

// Closes out once everything is printed to it. A failure to hand over what it still holds, or
// to close it, or a failed write nobody reported, is reported on err as "sumbrook: write error:
// REASON" and makes the status 2; otherwise status is returned. An output closed before the
// start that nothing was written to is no failure.
int CloseOutput(std::FILE* out, std::FILE* err, int status);

} // namespace sumbrook
