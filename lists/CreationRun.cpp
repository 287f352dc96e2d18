#include "CreationRun.h"

#include "ListFormat.h"
#include "digest/FileDigest.h"
#include "platform/FileHandle.h"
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

// What the worker needs of the page, taken on the page's thread before it starts.
struct TCreationJob {
    std::string folder;
    std::vector<std::string> names; // the selected files, in the list's order
    std::string output;
};

// What the run came to, read on the page's thread once the work is done.
struct TCreationEnd {
    int written = 0;
    int leftOut = 0;
    bool stopped = false;
};

// Writes the list of the job's files on the worker; the listing gets each entry on the page's
// thread as it is written. Files are digested ahead of the one being written, in list order.
// Stopped, the list ends with the last entry written whole.
void writeList(const TCreationJob& job, TPage& page, TRunWorker& worker, TCreationEnd& end) {
    TWorkerPrompts prompts(worker, page.Prompts());
    TTextFileWriter list(job.output, TWriteMode::Replace);
    for (const std::string& line : HeaderLines())
        list.WriteLine(line);

    page.Progress.Start(job.names.size(), 0);

    // The list being written is no file to digest.
    const std::string listName = listNameIn(job.folder, job.output);
    const auto isList = [&](std::size_t index) {
        return !listName.empty() && job.names[index] == listName;
    };
    // Names are opened in the folder, not through joined paths.
    const TFileHandle folder(::open(job.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    TRunDigests digests(page.Progress, page.DigestWay);
    std::size_t submitted = 0;
    const auto submitAhead = [&] {
        for (; submitted < job.names.size() && digests.CanSubmit(); ++submitted) {
            if (isList(submitted))
                continue;
            if (folder.IsOpen())
                digests.Submit(folder.Fd(), job.names[submitted]);
            else
                digests.Submit(AT_FDCWD, FilePathOf(job.folder, job.names[submitted]));
        }
    };

    // The run's size is asked of the files only while the run waits long for a digest anyway,
    // so a run of small files, whose digests come in microseconds, does not pay a status call
    // per file for it; it is shown once every file has been asked.
    std::size_t sized = 0;
    std::uint64_t runBytes = 0;
    const auto sizeWhileWaiting = [&] {
        using std::chrono::microseconds;
        if (sized == job.names.size() || digests.NextReady(microseconds(200)))
            return;
        for (; sized < job.names.size() && !digests.NextReady(); ++sized) {
            struct stat status {};
            const int found =
                folder.IsOpen() ? ::fstatat(folder.Fd(), job.names[sized].c_str(), &status, 0)
                                : ::stat(FilePathOf(job.folder, job.names[sized]).c_str(), &status);
            if (found == 0 && S_ISREG(status.st_mode))
                runBytes += static_cast<std::uint64_t>(status.st_size);
            if (sized + 1 == job.names.size())
                page.Progress.SetRunBytes(runBytes);
        }
    };

    // A list whose last line ends in Ctrl-Z would have it read as the old end-of-file mark.
    bool endsInCtrlZ = false;
    for (std::size_t index = 0; index < job.names.size(); ++index) {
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
        const std::string path = FilePathOf(job.folder, job.names[index]);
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
            const std::string line = EntryLine(digest, path);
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
    if (endsInCtrlZ)
        list.WriteLine("#");
    list.Close();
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

void CreateBtnClick(TPage& page) {
    if (!page.HasSelection()) {
        page.Prompts().ShowMessage("Please select some files first.");
        return;
    }
    page.ClearListing();

    page.SaveDialog1.Filter = ListFileFilter;
    if (!page.Prompts().RunSaveDialog(page.SaveDialog1))
        return;
    TCreationJob job{page.FolderPath(), {}, page.SaveDialog1.FileName};
    page.SetSaveLabel(job.output);
    for (int index = 0; index < page.ItemCount(); ++index)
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
                      if (end->stopped)
                          report += " Stopped by the user.";
                      page.Prompts().ShowMessage(report);
                  });
}

} // namespace sumbrook
