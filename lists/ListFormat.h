// The checksum list format: the header a list begins with, its entry lines, and how a line read
// back is taken apart into a listed digest and a listed path.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace sumbrook {

// Reads the current local date and time; tests pass a clock of their own.
using TClock = std::function<QDateTime()>;
QDateTime SystemClock();

inline constexpr std::string_view HeaderLine1 = "# MD5 checksum created by Quillet";
// "# " and the maker's host, a build setting.
std::string HeaderLine2();
// "# Generated " + the regional short date + " " + the regional time with seconds; ISO 8601
// ("YYYY-MM-DD HH:MM:SS") when that would reach PathColumn bytes (the columns a reader counts),
// so the line is never read back as an entry. The date is read from the clock first, the time
// afterwards.
std::string HeaderLine3(const TClock& clock = SystemClock,
                        const QLocale& locale = QLocale::system());
// Lines 1 to 4 (the last one empty), without line ends.
std::array<std::string, 4> HeaderLines(const TClock& clock = SystemClock,
                                       const QLocale& locale = QLocale::system());

// Columns of an entry line: 1-32 the digest, 33 a space, 34 an asterisk, from 35 on the path.
inline constexpr std::size_t DigestColumns = 32;
inline constexpr std::size_t PathColumn = 35;

// digestText + " *" + path.
std::string EntryLine(std::string_view digestText, std::string_view path);
// Columns 1-32 of the line, or all of a shorter line.
std::string ListedDigest(std::string_view line);
// Column 35 to the end; empty for a line shorter than 35 characters. Columns 33 and 34 are not
// looked at.
std::string ListedPath(std::string_view line);
// Both upper-cased (a-z only) and compared whole, so only a true digest text can match.
bool DigestsMatch(std::string_view listed, std::string_view computed);
// A line beginning with "#": it yields no result.
bool IsComment(std::string_view line);

// The file system's path limit in bytes, the terminating NUL included.
inline constexpr std::size_t PathLimit = 4096;
// Whether a listed path could name a file at all: no NUL byte (the system call would stop there
// and look at another file) and shorter than the limit. A path the reader had to cut never can.
bool CanNameFile(std::string_view listedPath);
// The path as a result shows it: one longer than the limit is cut there and followed by "…".
std::string DisplayPath(std::string_view listedPath);

// Whether a file name can be written into a list: CR and LF would split its line, and Ctrl-Z
// would end the list when it is read.
bool CanBeListed(std::string_view name);

} // namespace sumbrook
