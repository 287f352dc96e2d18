#include "CreationRun.h"

#include "FileTree.h"
#include "ListFormat.h"
#include "ReplacedFile.h"
#include "TreePaths.h"
#include "digest/FileDigest.h"
#include "platform/FileHandle.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/TextFileWriter.h"

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace sumbrook {

namespace {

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

// What the worker needs of the page, taken on the page's thread before it starts.
struct TCreationJob {
    std::string folder;
    std::vector<std::string> names; // the selected files, in the list's order
    std::string output;
    bool subfolders = false; // every file below the folder instead of the selected ones
    bool relative = false;   // entries relative to the list's folder
    std::string mask;        // applied below the folder
};

// What the run came to, read on the page's thread once the work is done.
struct TCreationEnd {
    int written = 0;
    int leftOut = 0;
    int unreadFolders = 0;
    bool stopped = false;
};

// Where the entries' paths start: the folder's absolute path, or the way to it from the list's
// own folder (both with every link resolved), ending in "/" where it is not empty.
std::string entryPrefix(const TCreationJob& job) {
    if (!job.relative)
        return FilePathOf(job.folder, "");
    const std::string prefix =
        RelativeFolder(CanonicalFolder(SplitPath(job.output).folder), CanonicalFolder(job.folder));
    return prefix.empty() ? prefix : prefix + "/";
}

// Writes the list of the job's files on the worker; the listing gets each entry on the page's
// thread as it is written. Files are digested ahead of the one being written, in list order.
// Stopped, the list ends with the last entry written whole.
void writeList(const TCreationJob& job, TPage& page, TRunWorker& worker, TCreationEnd& end) {
    TWorkerPrompts prompts(worker, page.Prompts());
    TTextFileWriter list(job.output, TWriteMode::Replace);
    for (const std::string& line : HeaderLines())
        list.WriteLine(line);
    const std::string prefix = entryPrefix(job);

    // Below the folder the files are found here, on the worker, however large the tree.
    TTreeFiles tree;
    if (job.subfolders) {
        page.Progress.Start(0, 0);
        page.Progress.StartWalk();
        tree = NamingPath(job.folder, [&] {
            return WalkFiles(job.folder, job.mask, [&](std::size_t found) {
                page.Progress.FilesFound(found);
                return !worker.StopRequested();
            });
        });
        end.unreadFolders = tree.unreadFolders;
        end.stopped = tree.stopped;
    }
    const std::vector<std::string>& names = job.subfolders ? tree.names : job.names;
    page.Progress.Start(names.size(), 0);

    // The list being written is no file to digest.
    const std::string listName = job.subfolders
                                     ? listNameBelow(CanonicalFolder(job.folder), job.output)
                                     : listNameIn(job.folder, job.output);
    const auto isList = [&](std::size_t index) {
        return !listName.empty() && names[index] == listName;
    };
    // Names are opened in the folder, not through joined paths.
    const TFileHandle folder(::open(job.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    TRunDigests digests(page.Progress);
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

    // The run's size is asked of the files only while the run waits long for a digest anyway,
    // so a run of small files, whose digests come in microseconds, does not pay a status call
    // per file for it; it is shown once every file has been asked, and a run that goes to its
    // end asks the files not asked yet there.
    std::size_t sized = 0;
    std::uint64_t runBytes = 0;
    const auto sizeNext = [&] {
        struct stat status {};
        const int found = folder.IsOpen()
                              ? ::fstatat(folder.Fd(), names[sized].c_str(), &status, 0)
                              : ::stat(FilePathOf(job.folder, names[sized]).c_str(), &status);
        if (found == 0 && S_ISREG(status.st_mode))
            runBytes += static_cast<std::uint64_t>(status.st_size);
        if (++sized == names.size())
            page.Progress.SetRunBytes(runBytes);
    };
    const auto sizeWhileWaiting = [&] {
        using std::chrono::microseconds;
        if (sized == names.size() || digests.NextReady(microseconds(200)))
            return;
        while (sized < names.size() && !digests.NextReady())
            sizeNext();
    };

    // A list whose last line ends in Ctrl-Z would have it read as the old end-of-file mark.
    bool endsInCtrlZ = false;
    for (std::size_t index = 0; index < names.size() && !end.stopped; ++index) {
        if (worker.StopRequested()) {
            end.stopped = true;
            break;
        }
        submitAhead();
        page.Progress.StartFile(0);
        if (isList(index)) {
            page.Progress.EndFile();
            continue;
        }
        const std::string path = FilePathOf(job.folder, names[index]);
        sizeWhileWaiting();
        const TDigestResult result = digests.Next();
        // A list holds true digests only: a file that cannot be read gets no entry.
        if (result.outcome == TDigestOutcome::Failed)
            prompts.ShowError(UnableToOpenMessage(path));
        if (result.outcome != TDigestOutcome::Digested && worker.StopRequested()) {
            end.stopped = true;
            break;
        }
        if (result.outcome == TDigestOutcome::Digested) {
            const std::string digest = DigestText(result.digest);
            const std::string line = EntryLine(digest, prefix + names[index]);
            // The digest goes out first, as the listing shows it, so the file on disk holds
            // every finished line and the digest of the one being written.
            const std::size_t digestEnd = (line.front() == '\\' ? 1 : 0) + digest.size();
            list.Write(std::string_view(line).substr(0, digestEnd));
            list.Flush();
            worker.Post([&page, line] { page.AppendListing(line); });
            list.WriteLine(std::string_view(line).substr(digestEnd));
            endsInCtrlZ = line.back() == '\x1A';
            ++end.written;
        } else {
            ++end.leftOut;
        }
        page.Progress.EndFile();
    }
    if (!end.stopped)
        while (sized < names.size())
            sizeNext();
    // A run told to leave nothing behind lets the writer remove its hidden file: the old list
    // stays as it was.
    if (worker.DropRequested())
        return;
    if (endsInCtrlZ)
        list.WriteLine("#");
    list.Close();
}

// Runs the save dialog until it gives a path the list may be written at: one where no file is,
// or one whose file the user agrees to replace, told when it is no checksum list. The question
// is the run's own, so it can say so; a No shows the dialog again. False when cancelled.
bool chooseListPath(TPage& page) {
    TFileDialog shown = page.SaveDialog1;
    shown.OverwritePrompt = false;
    for (;;) {
        if (!page.Prompts().RunSaveDialog(shown))
            return false;
        const std::string& path = shown.FileName;
        struct stat status {};
        const bool exists = ::stat(path.c_str(), &status) == 0;
        if (!exists || !page.SaveDialog1.OverwritePrompt ||
            page.Prompts().ConfirmReplace(shown.Title, ReplaceQuestion(path)))
            break;
    }
    page.SaveDialog1.FileName = shown.FileName;
    return true;
}

// Writes the list; a run that fails leaves the save label empty, as no list was written (the old
// one, if any, stays). Posted, the label is cleared before the failure is reported.
void makeList(const TCreationJob& job, TPage& page, TRunWorker& worker, TCreationEnd& end) {
    try {
        writeList(job, page, worker, end);
    } catch (...) {
        worker.Post([&page] { page.SetSaveLabel(""); });
        throw;
    }
}

} // namespace

std::string FilePathOf(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string ReplaceQuestion(const std::string& path) {
    const bool notAList = JudgeReplacedFile(path).kind == TReplacedKind::NotAList;
    return path + (notAList ? " already exists and is not a checksum list." : " already exists.") +
           "\nDo you want to replace it?";
}

void CreateBtnClick(TPage& page) {
    // Below the folder the run takes every file, whatever is selected.
    const bool subfolders = page.IncludeSubfolders();
    if (!subfolders && !page.HasSelection()) {
        page.Prompts().ShowMessage("Please select some files first.");
        return;
    }
    page.ClearListing();

    page.SaveDialog1.Filter = ListFileFilter;
    if (!chooseListPath(page))
        return;
    TCreationJob job{page.FolderPath(),         {},
                     page.SaveDialog1.FileName, subfolders,
                     page.RelativePaths(),      page.FileMask()};
    page.SetSaveLabel(job.output);
    for (int index = 0; index < page.ItemCount() && !subfolders; ++index)
        if (page.IsSelected(index))
            job.names.push_back(page.ItemName(index));

    auto end = std::make_shared<TCreationEnd>();
    page.StartRun([job = std::move(job), &page,
                   end](TRunWorker& worker) { makeList(job, page, worker, *end); },
                  [&page, end] {
                      std::string report = std::to_string(end->written) + " Checksums Created.";
                      if (end->leftOut > 0)
                          report +=
                              ' ' + std::to_string(end->leftOut) + " file(s) could not be read.";
                      if (end->unreadFolders > 0)
                          report += ' ' + std::to_string(end->unreadFolders) +
                                    " folder(s) could not be read.";
                      if (end->stopped)
                          report += " Stopped by the user.";
                      page.Prompts().ShowMessage(report);
                  });
}

} // namespace sumbrook
