// What the runs are given and what they give back, as data: a creation job and its entries and
// end, a verification job and its rows and summary. Each front end formats them for itself.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace sumbrook {

// A list to write: taken on the page's thread before the run starts.
struct TCreationJob {
    std::string folder;
    std::vector<std::string> names; // the files to list, in the list's order
    std::string output;             // the list's path
    bool subfolders = false;        // every file below the folder instead of the names
    bool relative = false;          // entries relative to the list's folder
    std::string mask = "*.*";       // applied below the folder
    unsigned threads = 0;           // that digest the files; 0 for one per processor
};

// One entry as it was written to the list.
struct TCreationEntry {
    std::string digest; // as the list holds it
    std::string path;   // the file's path as written
    std::string line;   // the whole entry, without its line end
};

// What a creation came to.
struct TCreationEnd {
    int written = 0;       // entries written
    int leftOut = 0;       // files that could not be read, so have no entry
    int unreadFolders = 0; // folders below the folder that could not be read
    bool stopped = false;
    std::string listPath;
};

// A list to verify.
struct TVerificationJob {
    std::string listPath;
    // Also a row for every file of the tree the list covers that it does not name.
    bool notInList = false;
    unsigned threads = 0; // that digest the files; 0 for one per processor
};

// What one row of a verification says.
enum class TRowKind {
    Ok,           // the file's digest is the listed one
    Changed,      // it is another, or the file's size differs from the listed one
    Missing,      // no file of that name
    Unreadable,   // a file that could not be read whole, or is no regular file
    Unrecognised, // a line of the list in none of the forms it could hold
    NotAList,     // the list is no checksum list at all: one row for it
    NotInList,    // a file of the tree the list covers that no entry names; no error
};
inline constexpr std::size_t RowKindCount = 7;

// Whether a row of the kind counts as an error of the verification.
constexpr bool IsError(TRowKind kind) {
    return kind != TRowKind::Ok && kind != TRowKind::NotInList;
}

struct TResultRow {
    TRowKind kind = TRowKind::Ok;
    // The entry's name as the list names it, escapes undone; empty for a row of no entry.
    std::string listed;
    // What the row shows after its status: the name as the list has it (escapes kept, cut
    // where too long), an unrecognised line's "line N: ..." text, the path of a file that is no
    // list, or the name of a file not in the list relative to the list's folder.
    std::string shown;
    // The row's line of the list, from 1; 0 for a row of no line.
    std::size_t line = 0;
};

// What a verification came to.
struct TCheckSummary {
    std::array<std::size_t, RowKindCount> counts{}; // rows of each kind
    std::size_t entries = 0;                        // entries the list holds
    std::size_t checked = 0;                        // entries judged before the end or the stop
    bool stopped = false;
    bool walked = false;           // the tree was looked through for files not in the list
    int unreadFolders = 0;         // folders of that tree that could not be read
    bool onlyNamedFolders = false; // only the folders the entries lie in were looked through

    std::size_t Count(TRowKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
    std::size_t Rows() const;
    std::size_t Errors() const;
};

} // namespace sumbrook
