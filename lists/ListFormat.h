// The checksum list format: the header a list begins with, the entry lines we write, and how the
// lines of any list, ours or another tool's, are taken apart when read.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// Columns of the entry lines we write: 1-32 the digest, 33 a space, 34 an asterisk, from 35 on
// the path. Readers that count columns take a header line of 35 or more as an entry.
inline constexpr std::size_t DigestColumns = 32;
inline constexpr std::size_t PathColumn = 35;

// The line a list holds for a file: digestText + " *" + path. A path holding LF or CR cannot
// stand on a line as it is, so it is written in GNU's escaped form: "\" + digestText + " *" +
// the path with "\\", "\n" and "\r" for backslash, LF and CR, which md5sum -c reads too.
std::string EntryLine(std::string_view digestText, std::string_view path);
// Both upper-cased (a-z only) and compared whole, so only a true digest text can match.
bool DigestsMatch(std::string_view listed, std::string_view computed);

// A name as a result shows it: a result is one line, so a CR or LF in it (a NUL-separated list,
// a tool that writes names raw, a file found on disk) is shown as GNU's escape "\r" or "\n".
std::string ShownName(std::string_view name);

// One file a list names.
struct TListEntry {
    std::string digest; // 32 hexadecimal digits, as listed
    std::string name;   // the file's name, byte for byte, escapes undone
    std::string shown;  // the name as it stands in the list, escapes kept; a CR or LF in it as
                        // "\r" or "\n", so a result stays one line
    // The size hashdeep's lists give besides the digest.
    std::optional<std::uint64_t> size;
};

// What one line of a list is.
struct TListLine {
    enum class TKind {
        Nothing,      // blank, a comment, a header or a signature's armour
        Entry,        // a file to check
        Unrecognised, // none of the forms: reported, never passed over in silence
    };
    TKind kind = TKind::Nothing;
    TListEntry entry;    // for an entry
    bool notMd5 = false; // an unrecognised line in a known form of another digest
};

// Takes a list apart line by line. It keeps what earlier lines said: a PGP signature's armour,
// and the columns a hashdeep list names in its header.
//
// Entry forms, the digest exactly 32 hexadecimal digits of either case, spaces and TABs before
// them passed over:
//   DIGEST *NAME, DIGEST  NAME (ours and GNU's), DIGEST NAME and DIGEST<TAB>NAME (BSD, FCIV;
//   a "*" after the TAB marks binary mode);
//   MD5 (NAME) = DIGEST and MD5(NAME)= DIGEST (BSD, cksum, rhash, OpenSSL), NAME running to the
//   last ") = " or ")= ";
//   hashdeep's SIZE,MD5,...,NAME lines after its "%%%% HASHDEEP-1.0" header;
//   any of the first two with a leading "\": GNU's escaped form, with "\\", "\n" and "\r" in NAME.
// The first entry line decides how the lines after it are read, as GNU md5sum does: after a
// DIGEST NAME line (one space, no mark, as BSD md5 -r writes), every DIGEST NAME's name begins
// right after the one space, so " b" and "*c" keep their space and asterisk.
// Blank lines, lines starting "#" or ";", and a clear-signed list's armour give nothing.
class TListParser {
public:
    TListLine Parse(std::string_view line);

private:
    enum class TArmour { None, Header, Body, Signature };
    // How the list's first entry line separates digest and name.
    enum class TSpacing { Undecided, OneSpace, Marked };
    // Gives the entry a hashdeep line holds, else an unrecognised line.
    TListLine hashdeepLine(std::string_view line) const;

    TArmour m_armour = TArmour::None;
    TSpacing m_spacing = TSpacing::Undecided;
    bool m_hashdeep = false;
    // hashdeep's columns: how many, and where its size, MD5 and name stand; no MD5 column
    // leaves m_md5Column at npos.
    std::size_t m_columns = 0;
    std::size_t m_sizeColumn = std::string::npos;
    std::size_t m_md5Column = std::string::npos;
};

// The entry one line holds on its own, with no earlier lines to go by; nothing for any other line.
std::optional<TListEntry> ParseEntry(std::string_view line);

// The folder a list's path lies in ("." for a bare name, "/" at the root) and its name there.
struct TPathParts {
    std::string folder;
    std::string name;
};
TPathParts SplitPath(const std::string& path);

// The file system's path limit in bytes, the terminating NUL included.
inline constexpr std::size_t PathLimit = 4096;
// Whether a listed name could name a file at all: no NUL byte (the system call would stop there
// and look at another file) and shorter than the limit. A name the reader had to cut never can.
bool CanNameFile(std::string_view listedPath);
// The path as a result shows it: one longer than the limit is cut there and followed by "…".
std::string DisplayPath(std::string_view listedPath);

// The text of an unrecognised line's result: "line N: " and the line with its control bytes and
// invalid UTF-8 shown as visible escapes, cut at PathLimit bytes with "…"; "not MD5: " before
// the line when it is in a known form of another digest.
std::string UnrecognisedLineText(std::size_t lineNumber, std::string_view line, bool notMd5);

} // namespace sumbrook
