#include "CreationRun.h"

#include "FileTree.h"
#include "ListFormat.h"
#include "RunBatch.h"
#include "RunDigests.h"
#include "TreePaths.h"
#include "digest/FileDigest.h"
#include "platform/FileHandle.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/TextFileWriter.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace sumbrook {

namespace {

// A file at least this large at the head of the run holds it up long enough to ask the names
// given to the engine for their sizes meanwhile.
constexpr std::uint64_t LargeFileAhead = std::uint64_t{1} << 20;

// The name the list being written has in folder; empty when it lies elsewhere.
std::string listNameIn(const std::string& folder, const std::string& output) {
    const TPathParts written = SplitPath(output);
    struct stat listed {};
    struct stat into {};
    if (::stat(folder.c_str(), &listed) != 0 || ::stat(written.folder.c_str(), &into) != 0 ||
        listed.st_dev != into.st_dev || listed.st_ino != into.st_ino)
        return {};
    return written.name;
}

// The name the list being written has below top, a folder tree walked whole; empty when it
// lies elsewhere. Both are compared with every link resolved.
std::string listNameBelow(const std::string& top, const std::string& output) {
    const TPathParts written = SplitPath(output);
    const std::string folder = CanonicalFolder(written.folder);
    if (!FolderHolds(top, folder))
        return {};
    return JoinRelative(RelativeFolder(top, folder), written.name);
}

// Where the entries' paths start: the folder's absolute path, or the way to it from the list's
// own folder (both with every link resolved), ending in "/" where it is not empty.
std::string entryPrefix(const TCreationJob& job) {
    if (!job.relative)
        return FilePathOf(job.folder, "");
    const std::string prefix =
        RelativeFolder(CanonicalFolder(SplitPath(job.output).folder), CanonicalFolder(job.folder));
    return prefix.empty() ? prefix : prefix + "/";
}

// The entries written, handed to the page's thread a batch at a time (see RunBatch.h): when due,
// and whenever the run posts it: before it waits, before a call, at its end; the list's lines are
// flushed first, so the page sees an entry only once the list holds it. Whatever is still gathered
// when the run leaves on an error is posted then, once a flush of the list has gone through, so the
// page shows the entries written up to the failure.
class TEntryBatch {
public:
    TEntryBatch(TTextFileWriter& list, TRunWorker& worker, TRunSink& sink)
        : m_list(list)
        , m_worker(worker)
        , m_sink(sink) {}
    TEntryBatch(const TEntryBatch&) = delete;
    TEntryBatch& operator=(const TEntryBatch&) = delete;
    ~TEntryBatch() {
        try {
            Post();
        } catch (...) {
            // The run's own error is on its way.
        }
    }

    void Add(const TCreationEntry& entry) {
        m_text += entry.digest;
        m_text += entry.path;
        m_text += entry.line;
        m_sizes.push_back({entry.digest.size(), entry.path.size(), entry.line.size()});
        if (m_due.Added(m_sizes.size()))
            Post();
    }

    void Post() {
        if (m_sizes.empty())
            return;
        m_list.Flush();
        m_worker.Post([&sink = m_sink, text = std::move(m_text), sizes = std::move(m_sizes)] {
            TGatheredTexts texts(text);
            for (const auto& [digest, path, line] : sizes)
                sink.Entry(TCreationEntry{texts.Take(digest), texts.Take(path), texts.Take(line)});
        });
        m_text = std::string();
        m_sizes = {};
    }

private:
    struct TSizes {
        std::size_t digest, path, line;
    };

    TTextFileWriter& m_list;
    TRunWorker& m_worker;
    TRunSink& m_sink;
    std::string m_text;
    std::vector<TSizes> m_sizes;
    TBatchDue m_due;
};

} // namespace

std::string FilePathOf(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

void WriteList(const TCreationJob& job, TRunSink& sink, TRunWorker& worker, TRunProgress& progress,
               TCreationEnd& end) {
    TTextFileWriter list(job.output, TWriteMode::Replace, ListGathering);
    for (const std::string& line : HeaderLines())
        list.WriteLine(line);
    const std::string prefix = entryPrefix(job);

    // Below the folder the files are found here, on the worker, however large the tree.
    TTreeFiles tree;
    if (job.subfolders) {
        progress.Start(0, 0);
        progress.StartWalk();
        tree = NamingPath(job.folder, [&] {
            return WalkFiles(job.folder, job.mask, [&](std::size_t found) {
                progress.FilesFound(found);
                return !worker.StopRequested();
            });
        });
        end.unreadFolders = tree.unreadFolders;
        end.stopped = tree.stopped;
    }
    const std::vector<std::string>& names = job.subfolders ? tree.names : job.names;
    progress.Start(names.size(), 0);

    // The list being written is no file to digest.
    const std::string listName = job.subfolders
                                     ? listNameBelow(CanonicalFolder(job.folder), job.output)
                                     : listNameIn(job.folder, job.output);
    const auto isList = [&](std::size_t index) {
        return !listName.empty() && names[index] == listName;
    };
    // Names are opened in the folder, not through joined paths.
    const TFileHandle folder(::open(job.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    TRunDigests digests(progress, job.threads);
    std::size_t submitted = 0;
    const auto submitAhead = [&] {
        for (; submitted < names.size() && digests.CanSubmit(); ++submitted) {
            if (isList(submitted))
                continue;
            if (folder.IsOpen())
                digests.Submit(folder.Fd(), names[submitted]);
            else
                digests.Submit(AT_FDCWD, FilePathOf(job.folder, names[submitted]));
        }
    };

    // The run's size: a file given to the engine counts the size its result brings from the
    // open, and only a name not given yet is asked for its status, while the run waits long for
    // a digest anyway; so a run of small files, whose digests come in microseconds, makes no
    // status call for it. A file that could not be read is asked after its result, so the size
    // counts it whether or not its open came as far as its size. The list being written counts
    // nothing. The size is shown once every file is counted. A run held up by a large file (its
    // size known from its open) asks the names given to the engine too, so a run of large files,
    // which may be given thousands ahead, shows its size early.
    std::uint64_t runBytes = 0;
    std::size_t counted = 0;   // files whose size is in runBytes
    std::vector<bool> asked;   // by index: sized by a status call while waiting; made then
    std::size_t askedUpTo = 0; // the names before it are given or asked
    const auto count = [&](std::uint64_t bytes) {
        runBytes += bytes;
        if (++counted == names.size())
            progress.SetRunBytes(runBytes);
    };
    const auto statusSize = [&](std::size_t index) -> std::uint64_t {
        struct stat status {};
        const int found = folder.IsOpen()
                              ? ::fstatat(folder.Fd(), names[index].c_str(), &status, 0)
                              : ::stat(FilePathOf(job.folder, names[index]).c_str(), &status);
        return found == 0 && S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size)
                                                     : 0;
    };
    const auto wasAsked = [&](std::size_t index) { return !asked.empty() && asked[index]; };
    const auto ask = [&](std::size_t index) {
        if (asked.empty())
            asked.resize(names.size());
        if (asked[index])
            return;
        asked[index] = true;
        count(isList(index) ? 0 : statusSize(index));
    };
    std::size_t givenAskedUpTo = 0; // the given names before it are counted or asked
    const auto sizeWhileWaiting = [&](std::size_t waitingFor) {
        using std::chrono::microseconds;
        askedUpTo = std::max(askedUpTo, submitted);
        if (counted == names.size() || digests.NextReady(microseconds(200)))
            return;
        while (!digests.NextReady() && !worker.StopRequested()) {
            if (askedUpTo < names.size()) {
                ask(askedUpTo++);
                continue;
            }
            givenAskedUpTo = std::max(givenAskedUpTo, waitingFor);
            if (givenAskedUpTo >= submitted)
                break;
            // The file waited for tells its size once open; a small one is done soon.
            const std::optional<std::uint64_t> head = digests.OldestSize();
            if (!head) {
                digests.NextReady(microseconds(200));
                continue;
            }
            if (*head < LargeFileAhead)
                break;
            ask(givenAskedUpTo++);
        }
    };

    // A list whose last line ends in Ctrl-Z would have it read as the old end-of-file mark.
    bool endsInCtrlZ = false;
    TEntryBatch entries(list, worker, sink);
    for (std::size_t index = 0; index < names.size() && !end.stopped; ++index) {
        if (worker.StopRequested()) {
            end.stopped = true;
            break;
        }
        submitAhead();
        progress.StartFile(0);
        if (isList(index)) {
            if (!wasAsked(index))
                count(0);
            progress.EndFile();
            continue;
        }
        // A run about to wait for a digest has every line it finished on the disk meanwhile, and
        // every entry handed to the page.
        if (!digests.NextReady()) {
            list.Flush();
            entries.Post();
            sizeWhileWaiting(index);
        }
        const TDigestResult result = digests.Next();
        if (!wasAsked(index))
            count(result.outcome == TDigestOutcome::Digested ? result.size : statusSize(index));
        // A list holds true digests only: a file that cannot be read gets no entry.
        if (result.outcome == TDigestOutcome::Failed) {
            // The message may wait long for its answer: the lines written so far go out first.
            list.Flush();
            entries.Post();
            worker.Call([&] { sink.Unreadable(FilePathOf(job.folder, names[index])); });
        }
        if (result.outcome != TDigestOutcome::Digested && worker.StopRequested()) {
            end.stopped = true;
            break;
        }
        if (result.outcome == TDigestOutcome::Digested) {
            TCreationEntry entry{DigestText(result.digest), prefix + names[index], {}};
            entry.line = EntryLine(entry.digest, entry.path);
            // Gathered with the lines before it: on the disk within a few milliseconds, or
            // before the run next waits for a digest, and always as a whole line.
            list.WriteLine(entry.line);
            endsInCtrlZ = entry.line.back() == '\x1A';
            entries.Add(entry);
            ++end.written;
        } else {
            ++end.leftOut;
        }
        progress.EndFile();
    }
    entries.Post();
    // A run told to leave nothing behind lets the writer remove its hidden file: the old list
    // stays as it was.
    if (worker.DropRequested())
        return;
    if (endsInCtrlZ)
        list.WriteLine("#");
    list.Close();
}

} // namespace sumbrook
