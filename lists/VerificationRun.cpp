#include "VerificationRun.h"

#include "ListFormat.h"
#include "NotInList.h"
#include "digest/FileDigest.h"
#include "platform/FileHandle.h"
#include "platform/TextFileReader.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace sumbrook {

namespace {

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

// The results as the worker makes them: each row and its marker reach the page in their order.
class TResults {
public:
    TResults(TPage& page, TRunWorker& worker)
        : m_page(page)
        , m_worker(worker) {}

    // Each marker goes on the row of its own result.
    void Add(std::string_view status, const std::string& text, bool error) {
        Add(status, text, error ? MarkerError : MarkerOk);
    }
    void Add(std::string_view status, const std::string& text, int marker) {
        m_worker.Post([&page = m_page, line = std::string(status) + ": " + text, marker] {
            page.AppendResult(line);
            page.SetMarker(page.ResultLineCount() - 1, marker);
            if (marker == MarkerError)
                ++page.ErrorCount;
            else if (marker == MarkerNew)
                ++page.NotInListCount;
        });
        ++m_count;
    }
    int Count() const { return m_count; }

private:
    TPage& m_page;
    TRunWorker& m_worker;
    int m_count = 0;
};

// An entry or line read from the list and not yet shown: its row is known already, or waits
// for the digest of the file it names.
struct TPendingRow {
    bool entry = true;   // an entry of the list (a line it cannot read is none)
    bool digest = false; // waits for the next digest
    std::string_view status;
    std::string text; // the row's text, or the entry's name as shown
    bool error = true;
    std::string expected; // the entry's digest
    std::string path;     // the file's path, for the message when it cannot be read
};

// Rows read ahead of a digest they wait behind are held up to these bounds; past either, the
// list is read on only as the oldest are shown, so a slow file ahead of many lines that need no
// digest holds only so much of them.
constexpr std::size_t WaitingBytesMost = std::size_t{16} << 20;
constexpr std::size_t WaitingRowsMost = std::size_t{64} << 10;

// The memory a waiting row holds.
std::size_t bytesOf(const TPendingRow& row) {
    return sizeof row + row.text.capacity() + row.expected.capacity() + row.path.capacity();
}

// The row of an entry known without a digest: missing, unreadable or changed in size.
TPendingRow entryRow(std::string_view status, std::string text) {
    TPendingRow row;
    row.status = status;
    row.text = std::move(text);
    return row;
}

// Judges one entry against the file it names: its row now, or the digest it waits for.
TPendingRow check(const TListEntry& entry, const TListFolder& folder, TRunDigests& digests) {
    if (!CanNameFile(entry.name))
        return entryRow(StatusMissing, DisplayPath(entry.shown));
    TLookup lookup = folder.Lookup(entry.name);
    // Most entries need nothing of the file before its digest: the digest's thread looks it up,
    // and a missing or irregular file comes back as such.
    const bool backslashed =
        entry.name.front() != '/' && entry.name.find('\\') != std::string::npos;
    if (!backslashed && !entry.size) {
        digests.Submit(lookup.folder, lookup.name, true);
        TPendingRow row = entryRow({}, entry.shown);
        row.digest = true;
        row.expected = entry.digest;
        row.path = std::move(lookup.path);
        return row;
    }
    TFileStatus status = FileKindAt(lookup.folder, lookup.name);
    // Lists written on Windows separate folders with backslashes.
    if (status.kind == TFileKind::Missing && entry.name.front() != '/' &&
        entry.name.find('\\') != std::string::npos) {
        std::string slashed = entry.name;
        std::ranges::replace(slashed, '\\', '/');
        TLookup other = folder.Lookup(slashed);
        const TFileStatus otherStatus = FileKindAt(other.folder, other.name);
        if (otherStatus.kind != TFileKind::Missing) {
            lookup = std::move(other);
            status = otherStatus;
        }
    }
    switch (status.kind) {
    case TFileKind::Missing:
        return entryRow(StatusMissing, entry.shown);
    case TFileKind::Other:
        return entryRow(StatusUnreadable, entry.shown);
    case TFileKind::Regular:
        break;
    }
    if (entry.size && *entry.size != status.size)
        return entryRow(StatusChanged, entry.shown);
    digests.Submit(lookup.folder, lookup.name);
    TPendingRow row = entryRow({}, entry.shown);
    row.digest = true;
    row.expected = entry.digest;
    row.path = std::move(lookup.path);
    return row;
}

// Shows the row of a pending entry, with its digest's verdict when it waited for one. False
// when the user stopped the run before it.
bool showRow(TPendingRow& row, TResults& results, TRunDigests& digests, TPrompts& prompts,
             TRunProgress& progress) {
    if (!row.digest) {
        results.Add(row.status, row.text, row.error);
        return true;
    }
    progress.StartFile(0);
    const TDigestResult result = digests.Next();
    // A file that cannot be read whole is never judged against another file's digest; a digest
    // the user stopped judges nothing.
    if (result.outcome == TDigestOutcome::Missing) {
        results.Add(StatusMissing, row.text, true);
        return true;
    }
    if (result.outcome == TDigestOutcome::NotRegular) {
        results.Add(StatusUnreadable, row.text, true);
        return true;
    }
    if (result.outcome == TDigestOutcome::Failed)
        prompts.ShowError(UnableToOpenMessage(row.path));
    if (result.outcome != TDigestOutcome::Digested) {
        if (progress.StopRequested())
            return false;
        results.Add(StatusUnreadable, row.text, true);
    } else if (DigestsMatch(row.expected, DigestText(result.digest)))
        results.Add(StatusOk, row.text, false);
    else
        results.Add(StatusChanged, row.text, true);
    return true;
}

// The entries the list holds, counted up to most; the list is read again from its start
// afterwards.
std::size_t countEntries(TTextFileReader& list, std::size_t most) {
    TListParser parser;
    std::size_t found = 0;
    for (std::string line; found < most && list.ReadLine(line);)
        if (!list.LineIsMalformed() && parser.Parse(line).kind == TListLine::TKind::Entry)
            ++found;
    list.Rewind();
    return found;
}

// Gives a row to every file the search found that the list does not name, once the entries
// are checked, and says how the search went.
void reportNotInList(TNotInListSearch& search, TPage& page, TResults& results, TCheckEnd& end) {
    page.Progress.StartWalk();
    const TNotInList found = search.Wait();
    page.Progress.EndWalk();
    end.walked = found.walked;
    end.unreadFolders = found.unreadFolders;
    end.onlyNamedFolders = found.onlyNamedFolders;
    end.stopped = found.stopped;
    for (const std::string& shown : found.shown)
        results.Add(StatusNotInList, shown, MarkerNew);
}

} // namespace

void CheckList(TPage& page, TRunWorker& worker, const std::string& listPath, TCheckEnd& end,
               bool notInList) {
    TWorkerPrompts prompts(worker, page.Prompts());
    TTextFileReader list(listPath);
    TResults results(page, worker);

    // A picture or a program opened by mistake gets one result, not one per line.
    if (list.StartHoldsNul() && countEntries(list, 1) == 0) {
        list.Close();
        results.Add(StatusNotAList, listPath, true);
        end.results = results.Count();
        return;
    }
    end.entries = countEntries(list, std::numeric_limits<std::size_t>::max());
    page.Progress.Start(end.entries, 0);
    // The files the list does not name are looked for beside the checks, on a thread of their
    // own.
    std::optional<TNotInListSearch> search;
    if (notInList)
        search.emplace(
            listPath, [&worker] { return worker.StopRequested(); },
            [&progress = page.Progress](std::size_t found) { progress.FilesFound(found); },
            [&progress = page.Progress] { progress.OnlyNamedFolders(); });

    const TListFolder folder(listPath);
    TRunDigests digests(page.Progress);
    // Rows wait here, in list order, while the files they name are digested ahead of them.
    std::deque<TPendingRow> pending;
    std::size_t pendingBytes = 0;
    const auto hold = [&](TPendingRow row) {
        pendingBytes += bytesOf(row);
        pending.push_back(std::move(row));
    };
    // Shows the oldest pending row; false once the run stops there.
    const auto showOldest = [&] {
        TPendingRow& row = pending.front();
        if (row.entry && worker.StopRequested())
            return false;
        if (!showRow(row, results, digests, prompts, page.Progress))
            return false;
        if (row.entry) {
            ++end.checked;
            page.Progress.EndFile();
        }
        pendingBytes -= bytesOf(row);
        pending.pop_front();
        return true;
    };

    TListParser parser;
    std::size_t lineNumber = 0;
    for (std::string line; !end.stopped && list.ReadLine(line);) {
        ++lineNumber;
        TListLine parsed = parser.Parse(line);
        // UTF-16 text that cannot be UTF-8 names no file.
        if (list.LineIsMalformed())
            parsed.kind = TListLine::TKind::Unrecognised;
        switch (parsed.kind) {
        case TListLine::TKind::Nothing:
            break;
        case TListLine::TKind::Unrecognised:
            hold(entryRow(StatusUnrecognised,
                          UnrecognisedLineText(lineNumber, line, parsed.notMd5)));
            pending.back().entry = false;
            break;
        case TListLine::TKind::Entry:
            if (worker.StopRequested()) {
                end.stopped = true;
                break;
            }
            // A file waits for a free place among those digested ahead.
            while (!digests.CanSubmit() && !end.stopped)
                end.stopped = !showOldest();
            if (end.stopped)
                break;
            if (list.LineWasCut())
                hold(entryRow(StatusMissing, DisplayPath(parsed.entry.shown)));
            else
                hold(check(parsed.entry, folder, digests));
            break;
        }
        // Rows that wait for no digest ahead of them are shown at once, and the oldest of those
        // that do once they hold too much.
        while (!end.stopped && !pending.empty() &&
               (digests.Pending() == 0 || pendingBytes > WaitingBytesMost ||
                pending.size() > WaitingRowsMost))
            end.stopped = !showOldest();
    }
    // What is still pending is shown up to the first entry a stop leaves unjudged.
    while (!pending.empty() && showOldest()) {
    }
    if (!pending.empty())
        end.stopped = true;
    list.Close();
    if (search && !end.stopped)
        reportNotInList(*search, page, results, end);
    end.results = results.Count();
}

void VerifyBtnClick(TPage& page) {
    page.ClearResults();
    page.ClearMarkers();
    page.SetListPath("");
    page.HideStatus();
    page.HideErrorCount();
    page.ErrorCount = 0;
    page.NotInListCount = 0;

    page.open1.Filter = "MD5 Files (*.md5)|*.md5";
    if (!page.Prompts().RunOpenDialog(page.open1))
        return;
    VerifyList(page, std::string(page.open1.FileName));
}

void VerifyList(TPage& page, const std::string& listPath) {
    // The open dialog keeps the list's name: it starts in the list's folder the next time.
    page.open1.FileName = listPath;
    page.ClearResults();
    page.ClearMarkers();
    page.HideStatus();
    page.HideErrorCount();
    page.ErrorCount = 0;
    page.NotInListCount = 0;
    page.SetListPath(listPath);
    auto end = std::make_shared<TCheckEnd>();
    const bool notInList = page.ReportNotInList();
    page.StartRun(
        [&page, listPath, end, notInList](TRunWorker& worker) {
            CheckList(page, worker, listPath, *end, notInList);
        },
        [&page, end] {
            // Once the tree was looked through, the summary tells what it found there too:
            // Label6 and Label5 read "2" "error(s) found, 5 file(s) not in the list", and say
            // so when only the folders the list names were looked through.
            const std::string notInListText =
                end->walked
                    ? ", " + std::to_string(page.NotInListCount) + " file(s) not in the list" +
                          (end->onlyNamedFolders
                               ? " \u00B7 looked only through the folders the list names"
                               : "")
                    : std::string();
            if (end->stopped) {
                page.ShowStatus("Stopped after " + std::to_string(end->checked) + " of " +
                                    std::to_string(end->entries) + " entries" + notInListText,
                                Red);
                if (page.ErrorCount > 0)
                    page.ShowErrorCount(std::to_string(page.ErrorCount));
            } else if (page.ErrorCount > 0) {
                page.ShowStatus("error(s) found" + notInListText, Red);
                page.ShowErrorCount(std::to_string(page.ErrorCount));
            } else if (end->results == 0) {
                // An empty file, or one that is no checksum list, proves nothing.
                page.ShowStatus("No checksums found", Red);
            } else {
                page.ShowStatus("No errors found" + notInListText,
                                page.NotInListCount > 0 ? Amber : DarkGreen);
            }
            if (end->unreadFolders > 0)
                page.Prompts().ShowMessage(std::to_string(end->unreadFolders) +
                                           " folder(s) could not be read; files in them that "
                                           "are not in the list cannot be shown.");
        });
}

// The summary goes with the results it summed up.
void TabSheet2Show(TPage& page) {
    page.SetListPath("");
    page.ClearResults();
    page.ClearMarkers();
    page.HideStatus();
    page.HideErrorCount();
}

} // namespace sumbrook
