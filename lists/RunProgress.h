// How far a run has come: files done of the run's files, bytes done of the current file and of
// the whole run. The worker counts as it reads; the page's thread takes a snapshot whenever it
// draws, so counting costs the work no more than a relaxed store.
#pragma once

#include "RunWorker.h"
#include "digest/FileDigest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace sumbrook {

struct TProgressSnapshot {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t fileBytesDone = 0;
    std::uint64_t fileBytesTotal = 0;
    std::uint64_t runBytesDone = 0;
    std::uint64_t runBytesTotal = 0; // 0 when the run's size is not known beforehand
    std::chrono::steady_clock::duration elapsed{};
    // Looking through a folder tree for its files, and how many it has found so far.
    bool walking = false;
    std::uint64_t filesFound = 0;
    bool onlyNamedFolders = false; // the look is only through the folders a list names
};

class TRunProgress final : public TDigestWatch {
public:
    // A new run of files files holding bytes bytes (0 when unknown), started now.
    void Start(std::uint64_t files, std::uint64_t bytes);
    // The run's size, once it is known.
    void SetRunBytes(std::uint64_t bytes);
    // The files a look through a folder tree has found so far; the walk may go on beside the
    // run's files, and shows as the run's state from StartWalk to the next Start or EndWalk, the
    // counts of files and bytes staying as they are meanwhile.
    void FilesFound(std::uint64_t files);
    // The walk looks only through the folders a list names, not through the tree that holds
    // them; until the next Start.
    void OnlyNamedFolders();
    void StartWalk();
    void EndWalk();
    // The file being digested and its size.
    void StartFile(std::uint64_t size);
    // The current file is done, read whole or not.
    void EndFile();
    // The worker whose stop the digest asks after; without one the digest goes to its end.
    void Watch(const TRunWorker* worker) { m_worker = worker; }

    void BytesRead(std::uint64_t count) override;
    bool StopRequested() const override;
    // Once told where the oldest file stands, the file's bytes come from here alone, not from
    // the reads of all the files read at once.
    void FileProgress(std::uint64_t done, std::uint64_t size) override;

    TProgressSnapshot Snapshot() const;

private:
    std::atomic<std::uint64_t> m_filesDone = 0;
    std::atomic<std::uint64_t> m_filesTotal = 0;
    std::atomic<std::uint64_t> m_fileBytesDone = 0;
    std::atomic<std::uint64_t> m_fileBytesTotal = 0;
    std::atomic<std::uint64_t> m_runBytesDone = 0;
    std::atomic<std::uint64_t> m_runBytesTotal = 0;
    std::atomic<std::chrono::steady_clock::rep> m_startedAt = 0;
    std::atomic<bool> m_fileFromProgress = false;
    std::atomic<bool> m_walking = false;
    std::atomic<std::uint64_t> m_filesFound = 0;
    std::atomic<bool> m_onlyNamedFolders = false;
    const TRunWorker* m_worker = nullptr;
};

// The line under the bars: "File 12 of 250 · 1.2 of 5.0 GB · 650 MB/s · about 8 s left". The
// parts that cannot be told yet (the speed in the first half second, the time left before a
// file is done when the run's size is unknown) are left out; without the run's size the time
// left is reckoned from the files done. entry names the unit ("File", "Entry"). While the run
// looks through a folder tree: "Looking through the folders · 1234 files found", or "Looking
// only through the folders the list names · 12 files found".
std::string ProgressText(const TProgressSnapshot& progress, const std::string& entry = "File");

} // namespace sumbrook
