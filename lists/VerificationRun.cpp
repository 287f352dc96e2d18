#include "VerificationRun.h"

#include "ListFormat.h"
#include "digest/FileDigest.h"
#include "platform/FileHandle.h"
#include "platform/TextFileReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace sumbrook {

namespace {

enum class TFileKind { Missing, Regular, Other };

struct TFileStatus {
    TFileKind kind = TFileKind::Missing;
    std::uint64_t size = 0;
};

// What name names in folder, following symbolic links: a folder counts as missing, and so does a
// dangling or looping link. A FIFO, socket or device is never opened, so it cannot hang a run.
TFileStatus statusOf(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, 0) != 0)
        return {errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG
                    ? TFileKind::Missing
                    : TFileKind::Other};
    if (S_ISDIR(status.st_mode))
        return {TFileKind::Missing};
    if (!S_ISREG(status.st_mode))
        return {TFileKind::Other};
    return {TFileKind::Regular, static_cast<std::uint64_t>(status.st_size)};
}

// A listed name as the file system is asked for it.
struct TLookup {
    int folder;       // the descriptor the name is looked up in, or AT_FDCWD
    std::string name; // the name given to the system call
    std::string path; // the whole path, for messages
};

// The folder that holds the list, where relative names are looked up, so a list gives the same
// results wherever the user browsed. Names are opened relative to it, so a deep folder adds
// nothing to their length.
class TListFolder {
public:
    explicit TListFolder(const std::string& listPath) {
        m_prefix = listPath.substr(0, listPath.rfind('/') + 1);
        const std::string folder = SplitPath(listPath).folder;
        m_folder = TFileHandle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    // Where name is looked up: absolute as written, else in the list's folder; through the
    // joined path only when that folder could not be opened.
    TLookup Lookup(const std::string& name) const {
        if (name.front() == '/')
            return {AT_FDCWD, name, name};
        if (m_folder.IsOpen())
            return {m_folder.Fd(), name, m_prefix + name};
        return {AT_FDCWD, m_prefix + name, m_prefix + name};
    }

private:
    std::string m_prefix;
    TFileHandle m_folder;
};

class TResults {
public:
    explicit TResults(TPage& page)
        : m_page(page) {}

    // Each marker goes on the row of its own result.
    void Add(std::string_view status, const std::string& text, bool error) {
        m_page.AppendResult(std::string(status) + ": " + text);
        m_page.SetMarker(m_page.ResultLineCount() - 1, error ? MarkerError : MarkerOk);
        if (error)
            ++m_page.ErrorCount;
        ++m_count;
    }
    int Count() const { return m_count; }

private:
    TPage& m_page;
    int m_count = 0;
};

// Judges one entry against the file it names.
void check(const TListEntry& entry, const TListFolder& folder, TResults& results,
           std::string& computed, TPage& page) {
    if (!CanNameFile(entry.name)) {
        results.Add(StatusMissing, DisplayPath(entry.shown), true);
        return;
    }
    TLookup lookup = folder.Lookup(entry.name);
    TFileStatus status = statusOf(lookup.folder, lookup.name);
    // Lists written on Windows separate folders with backslashes.
    if (status.kind == TFileKind::Missing && entry.name.front() != '/' &&
        entry.name.find('\\') != std::string::npos) {
        std::string slashed = entry.name;
        std::ranges::replace(slashed, '\\', '/');
        TLookup other = folder.Lookup(slashed);
        const TFileStatus otherStatus = statusOf(other.folder, other.name);
        if (otherStatus.kind != TFileKind::Missing) {
            lookup = std::move(other);
            status = otherStatus;
        }
    }
    switch (status.kind) {
    case TFileKind::Missing:
        results.Add(StatusMissing, entry.shown, true);
        return;
    case TFileKind::Other:
        results.Add(StatusUnreadable, entry.shown, true);
        return;
    case TFileKind::Regular:
        break;
    }
    if (entry.size && *entry.size != status.size) {
        results.Add(StatusChanged, entry.shown, true);
        return;
    }
    // A file that cannot be read whole is never judged against another file's digest.
    if (!RunHash(lookup.folder, lookup.name, lookup.path, computed, page.Prompts(), page.Owner()))
        results.Add(StatusUnreadable, entry.shown, true);
    else if (DigestsMatch(entry.digest, computed))
        results.Add(StatusOk, entry.shown, false);
    else
        results.Add(StatusChanged, entry.shown, true);
}

// Whether any line of the list is an entry; the list is read again from its start afterwards.
bool holdsAnEntry(TTextFileReader& list) {
    TListParser parser;
    bool found = false;
    for (std::string line; !found && list.ReadLine(line);)
        found = !list.LineIsMalformed() && parser.Parse(line).kind == TListLine::TKind::Entry;
    list.Rewind();
    return found;
}

} // namespace

int RunCheck(TPage& page, const std::string& listPath) {
    page.ClearMarkers();
    page.SetListPath(listPath);
    TTextFileReader list(listPath);
    TResults results(page);

    // A picture or a program opened by mistake gets one result, not one per line.
    if (list.StartHoldsNul() && !holdsAnEntry(list)) {
        list.Close();
        results.Add(StatusNotAList, listPath, true);
        return results.Count();
    }

    const TListFolder folder(listPath);
    TListParser parser;
    std::string computed;
    std::size_t lineNumber = 0;
    for (std::string line; list.ReadLine(line);) {
        ++lineNumber;
        TListLine parsed = parser.Parse(line);
        // UTF-16 text that cannot be UTF-8 names no file.
        if (list.LineIsMalformed())
            parsed.kind = TListLine::TKind::Unrecognised;
        switch (parsed.kind) {
        case TListLine::TKind::Nothing:
            break;
        case TListLine::TKind::Unrecognised:
            results.Add(StatusUnrecognised, UnrecognisedLineText(lineNumber, line, parsed.notMd5),
                        true);
            break;
        case TListLine::TKind::Entry:
            if (list.LineWasCut())
                results.Add(StatusMissing, DisplayPath(parsed.entry.shown), true);
            else
                check(parsed.entry, folder, results, computed, page);
            break;
        }
    }
    list.Close();
    return results.Count();
}

void VerifyBtnClick(TPage& page) {
    page.ClearResults();
    page.ClearMarkers();
    page.SetListPath("");
    page.HideStatus();
    page.HideErrorCount();
    page.ErrorCount = 0;

    page.open1.Filter = "MD5 Files (*.md5)|*.md5";
    if (page.Prompts().RunOpenDialog(page.open1)) {
        const TBusyScope busy(page);
        const int found = RunCheck(page, page.open1.FileName);
        page.Bar3().StepIt();
        if (page.ErrorCount > 0) {
            page.ShowStatus("error(s) found", Red);
            page.ShowErrorCount(std::to_string(page.ErrorCount));
        } else if (found == 0) {
            // An empty file, or one that is no checksum list, proves nothing.
            page.ShowStatus("No checksums found", Red);
        } else {
            page.ShowStatus("No errors found", DarkGreen);
        }
    }
    page.Bar3().SetPosition(0);
}

void TabSheet2Show(TPage& page) {
    page.SetListPath("");
    page.ClearResults();
    page.ClearMarkers();
}

} // namespace sumbrook
