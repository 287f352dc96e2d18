#include "VerificationRun.h"

#include "ListFormat.h"
#include "NotInList.h"
#include "RunBatch.h"
#include "RunDigests.h"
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
#include <string_view>
#include <sys/stat.h>
#include <vector>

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
    // Gives the file name names to the digests, looked up as Lookup does, making no path for it.
    void Submit(const std::string& name, TRunDigests& digests) const {
        if (name.front() == '/')
            digests.Submit(AT_FDCWD, name, true);
        else if (m_folder.IsOpen())
            digests.Submit(m_folder.Fd(), name, true);
        else
            digests.Submit(AT_FDCWD, m_prefix + name, true);
    }

private:
    std::string m_prefix;
    TFileHandle m_folder;
};

// The rows as the worker makes them: each is counted, and reaches the sink in its order. They
// go to the page's thread a batch at a time (see RunBatch.h): when due, before the run waits for
// a digest or asks the page a question, and at the run's end.
class TResults {
public:
    TResults(TRunSink& sink, TRunWorker& worker, TCheckSummary& summary)
        : m_sink(sink)
        , m_worker(worker)
        , m_summary(summary) {}
    TResults(const TResults&) = delete;
    TResults& operator=(const TResults&) = delete;
    // A run that leaves on an error still shows the rows it made.
    ~TResults() {
        try {
            Post();
        } catch (...) {
            // The run's own error is on its way.
        }
    }

    void Add(const TResultRow& row) {
        ++m_summary.counts[static_cast<std::size_t>(row.kind)];
        m_text += row.listed;
        m_text += row.shown;
        m_rows.push_back({row.kind, row.listed.size(), row.shown.size(), row.line});
        if (m_due.Added(m_rows.size()))
            Post();
    }
    void Add(TRowKind kind, std::string listed, std::string shown, std::size_t line) {
        Add(TResultRow{kind, std::move(listed), std::move(shown), line});
    }

    // Hands the rows gathered so far to the page's thread.
    void Post() {
        if (m_rows.empty())
            return;
        m_worker.Post([&sink = m_sink, text = std::move(m_text), rows = std::move(m_rows)] {
            TGatheredTexts texts(text);
            for (const TGathered& row : rows) {
                std::string listed = texts.Take(row.listed);
                sink.Row(TResultRow{row.kind, std::move(listed), texts.Take(row.shown), row.line});
            }
        });
        m_text = std::string();
        m_rows = {};
    }

private:
    struct TGathered {
        TRowKind kind;
        std::size_t listed, shown; // the sizes of its texts
        std::size_t line;
    };

    TRunSink& m_sink;
    TRunWorker& m_worker;
    TCheckSummary& m_summary;
    std::string m_text;
    std::vector<TGathered> m_rows;
    TBatchDue m_due;
};

// An entry or line read from the list and not yet shown: its row is known already, or waits
// for the digest of the file it names.
struct TPendingRow {
    bool entry = true;    // an entry of the list (a line it cannot read is none)
    bool digest = false;  // waits for the next digest, which gives its kind
    TResultRow row;       // the row, its kind known unless it waits
    std::string expected; // the entry's digest
    // The file's path, for the message when it cannot be read; made then from the listed name
    // where empty.
    std::string path;
};

// Rows read ahead of a digest they wait behind are held up to these bounds; past either, the
// list is read on only as the oldest are shown, so a slow file ahead of many lines that need no
// digest holds only so much of them.
constexpr std::size_t WaitingBytesMost = std::size_t{16} << 20;
constexpr std::size_t WaitingRowsMost = std::size_t{64} << 10;

// The memory a waiting row holds.
std::size_t bytesOf(const TPendingRow& row) {
    return sizeof row + row.row.listed.capacity() + row.row.shown.capacity() +
           row.expected.capacity() + row.path.capacity();
}

// The row of an entry, or of a line of the list, known without a digest.
TPendingRow knownRow(TRowKind kind, std::string listed, std::string shown, std::size_t line) {
    TPendingRow row;
    row.row = {kind, std::move(listed), std::move(shown), line};
    return row;
}

// The row of an entry that waits for the digest of the file at path (empty: where its name
// leads from the list's folder).
TPendingRow digestRow(TListEntry&& entry, std::size_t line, std::string path) {
    TPendingRow row = knownRow(TRowKind::Ok, std::move(entry.name), std::move(entry.shown), line);
    row.digest = true;
    row.expected = std::move(entry.digest);
    row.path = std::move(path);
    return row;
}

// Judges one entry against the file it names: its row now, or the digest it waits for.
TPendingRow check(TListEntry&& entry, std::size_t line, const TListFolder& folder,
                  TRunDigests& digests) {
    if (!CanNameFile(entry.name))
        return knownRow(TRowKind::Missing, entry.name, DisplayPath(entry.shown), line);
    // Most entries need nothing of the file before its digest: the digest's thread looks it up,
    // and a missing or irregular file comes back as such.
    const bool backslashed =
        entry.name.front() != '/' && entry.name.find('\\') != std::string::npos;
    if (!backslashed && !entry.size) {
        folder.Submit(entry.name, digests);
        return digestRow(std::move(entry), line, {});
    }
    TLookup lookup = folder.Lookup(entry.name);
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
        return knownRow(TRowKind::Missing, entry.name, entry.shown, line);
    case TFileKind::Other:
        return knownRow(TRowKind::Unreadable, entry.name, entry.shown, line);
    case TFileKind::Regular:
        break;
    }
    if (entry.size && *entry.size != status.size)
        return knownRow(TRowKind::Changed, entry.name, entry.shown, line);
    digests.Submit(lookup.folder, lookup.name);
    return digestRow(std::move(entry), line, std::move(lookup.path));
}

// Shows the row of a pending entry, with its digest's verdict when it waited for one. False
// when the user stopped the run before it.
bool showRow(TPendingRow& pending, TResults& results, TRunDigests& digests, TRunSink& sink,
             TRunWorker& worker, TRunProgress& progress, const TListFolder& folder) {
    TResultRow& row = pending.row;
    if (!pending.digest) {
        results.Add(std::move(row));
        return true;
    }
    progress.StartFile(0);
    // A run about to wait for a digest has shown every row it made.
    if (!digests.NextReady())
        results.Post();
    const TDigestResult result = digests.Next();
    // A file that cannot be read whole is never judged against another file's digest; a digest
    // the user stopped judges nothing.
    if (result.outcome == TDigestOutcome::Failed) {
        const std::string path =
            pending.path.empty() ? folder.Lookup(row.listed).path : pending.path;
        results.Post();
        worker.Call([&] { sink.Unreadable(path); });
    }
    switch (result.outcome) {
    case TDigestOutcome::Missing:
        row.kind = TRowKind::Missing;
        break;
    case TDigestOutcome::NotRegular:
        row.kind = TRowKind::Unreadable;
        break;
    case TDigestOutcome::Digested:
        row.kind = DigestsMatch(pending.expected, DigestHex(result.digest).View())
                       ? TRowKind::Ok
                       : TRowKind::Changed;
        break;
    case TDigestOutcome::Failed:
    case TDigestOutcome::Stopped:
        if (progress.StopRequested())
            return false;
        row.kind = TRowKind::Unreadable;
        break;
    }
    results.Add(std::move(row));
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
void reportNotInList(TNotInListSearch& search, TRunProgress& progress, TResults& results,
                     TCheckSummary& summary) {
    // The search may go on long after the checks: what they showed is on the page meanwhile.
    results.Post();
    progress.StartWalk();
    const TNotInList found = search.Wait();
    progress.EndWalk();
    summary.walked = found.walked;
    summary.unreadFolders = found.unreadFolders;
    summary.onlyNamedFolders = found.onlyNamedFolders;
    summary.stopped = found.stopped;
    for (const std::string& shown : found.shown)
        results.Add(TRowKind::NotInList, {}, shown, 0);
}

} // namespace

void CheckList(const TVerificationJob& job, TRunSink& sink, TRunWorker& worker,
               TRunProgress& progress, TCheckSummary& summary) {
    const std::string& listPath = job.listPath;
    TTextFileReader list(listPath);
    TResults results(sink, worker, summary);

    // A picture or a program opened by mistake gets one result, not one per line.
    if (list.StartHoldsNul() && countEntries(list, 1) == 0) {
        list.Close();
        results.Add(TRowKind::NotAList, {}, listPath, 0);
        return;
    }
    summary.entries = countEntries(list, std::numeric_limits<std::size_t>::max());
    progress.Start(summary.entries, 0);
    // The files the list does not name are looked for beside the checks, on a thread of their
    // own.
    std::optional<TNotInListSearch> search;
    if (job.notInList)
        search.emplace(
            listPath, [&worker] { return worker.StopRequested(); },
            [&progress](std::size_t found) { progress.FilesFound(found); },
            [&progress] { progress.OnlyNamedFolders(); });

    const TListFolder folder(listPath);
    TRunDigests digests(progress, job.threads);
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
        const std::size_t bytes = bytesOf(row);
        if (!showRow(row, results, digests, sink, worker, progress, folder))
            return false;
        if (row.entry) {
            ++summary.checked;
            progress.EndFile();
        }
        pendingBytes -= bytes;
        pending.pop_front();
        return true;
    };

    TListParser parser;
    std::size_t lineNumber = 0;
    for (std::string line; !summary.stopped && list.ReadLine(line);) {
        ++lineNumber;
        TListLine parsed = parser.Parse(line);
        // UTF-16 text that cannot be UTF-8 names no file.
        if (list.LineIsMalformed())
            parsed.kind = TListLine::TKind::Unrecognised;
        switch (parsed.kind) {
        case TListLine::TKind::Nothing:
            break;
        case TListLine::TKind::Unrecognised:
            hold(knownRow(TRowKind::Unrecognised, {},
                          UnrecognisedLineText(lineNumber, line, parsed.notMd5), lineNumber));
            pending.back().entry = false;
            break;
        case TListLine::TKind::Entry:
            if (worker.StopRequested()) {
                summary.stopped = true;
                break;
            }
            // A file waits for a free place among those digested ahead.
            while (!digests.CanSubmit() && !summary.stopped)
                summary.stopped = !showOldest();
            if (summary.stopped)
                break;
            if (list.LineWasCut())
                hold(knownRow(TRowKind::Missing, parsed.entry.name, DisplayPath(parsed.entry.shown),
                              lineNumber));
            else
                hold(check(std::move(parsed.entry), lineNumber, folder, digests));
            break;
        }
        // Rows that wait for no digest ahead of them are shown at once, and the oldest of those
        // that do once they hold too much.
        while (!summary.stopped && !pending.empty() &&
               (digests.Pending() == 0 || pendingBytes > WaitingBytesMost ||
                pending.size() > WaitingRowsMost))
            summary.stopped = !showOldest();
    }
    // What is still pending is shown up to the first entry a stop leaves unjudged.
    while (!pending.empty() && showOldest()) {
    }
    if (!pending.empty())
        summary.stopped = true;
    list.Close();
    if (search && !summary.stopped)
        reportNotInList(*search, progress, results, summary);
    results.Post();
}

} // namespace sumbrook
