/*
 * Counts a run's progress in atomics that the worker and its digests write, and turns a snapshot
 * of them into the line under the bars. Start resets every counter for a new run. Each file then
 * goes through StartFile, BytesRead or FileProgress, and EndFile, while StartWalk, FilesFound and
 * EndWalk mark a folder walk. Snapshot loads each counter on its own, so the values taken together
 * need not come from one instant. ProgressText clamps the done counts to their totals.
 */
#include "RunProgress.h"

#include <cstdio>

namespace sumbrook {

namespace {

using Clock = std::chrono::steady_clock;
// Each counter is read on its own for display, and none of them orders other memory.
constexpr auto Relaxed = std::memory_order_relaxed;

// Indexed by unitOf's result, 0 to 5, each step a factor of 1000.
constexpr const char* Units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};

// The decimal unit a size is best shown in: the largest that leaves at least 1.
int unitOf(double bytes) {
    int unit = 0;
    // The bound stops at PB: 3e18 bytes is unit 5, shown as 3000 PB, while 999 bytes stays unit 0.
    for (; bytes >= 1000 && unit < 5; bytes /= 1000)
        ++unit;
    return unit;
}

// A size in a unit: whole numbers, but one decimal below ten of a unit above bytes.
std::string numberIn(double bytes, int unit) {
    for (int step = 0; step < unit; ++step)
        bytes /= 1000;
    char text[32];
    // Example: 1234567 bytes in unit 2 is 1.234567, which shows as "1.2", while 45678901 in unit 2
    // shows as "46". Plain byte counts never get a decimal.
    std::snprintf(text, sizeof text, unit > 0 && bytes < 10 ? "%.1f" : "%.0f", bytes);
    return text;
}

// "1.2 GB", "650 MB", "512 bytes".
std::string sizeText(double bytes) {
    const int unit = unitOf(bytes);
    return numberIn(bytes, unit) + ' ' + Units[unit];
}

// "1.2 of 5.0 GB": the part in the unit of the whole.
std::string sizeRangeText(std::uint64_t done, std::uint64_t total) {
    // The part takes the whole's unit: 300 MB done of 5 GB shows as "0.3 of 5.0 GB".
    const int unit = unitOf(static_cast<double>(total));
    return numberIn(static_cast<double>(done), unit) + " of " +
           sizeText(static_cast<double>(total));
}

std::string durationText(double seconds) {
    char text[32];
    // Examples: 0.3 s shows as "1 s", 600 s as "10 min", and 7200 s as "2.0 h".
    if (seconds < 90)
        std::snprintf(text, sizeof text, "%.0f s", seconds < 1 ? 1.0 : seconds);
    else if (seconds < 90 * 60)
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    else
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    return text;
}

} // namespace

// Resets every count and flag, so nothing of the last run shows. The start is kept as ticks since
// the clock's epoch.
void TRunProgress::Start(std::uint64_t files, std::uint64_t bytes) {
    m_filesDone.store(0, Relaxed);
    m_filesTotal.store(files, Relaxed);
    m_fileBytesDone.store(0, Relaxed);
    m_fileBytesTotal.store(0, Relaxed);
    m_runBytesDone.store(0, Relaxed);
    m_runBytesTotal.store(bytes, Relaxed);
    m_startedAt.store(Clock::now().time_since_epoch().count(), Relaxed);
    // Until FileProgress reports, the file's bytes come from the reads.
    m_fileFromProgress.store(false, Relaxed);
    m_walking.store(false, Relaxed);
    m_filesFound.store(0, Relaxed);
    m_onlyNamedFolders.store(false, Relaxed);
}

void TRunProgress::SetRunBytes(std::uint64_t bytes) {
    m_runBytesTotal.store(bytes, Relaxed);
}

void TRunProgress::FilesFound(std::uint64_t files) {
    m_filesFound.store(files, Relaxed);
}

void TRunProgress::OnlyNamedFolders() {
    m_onlyNamedFolders.store(true, Relaxed);
}

void TRunProgress::StartWalk() {
    m_walking.store(true, Relaxed);
}

void TRunProgress::EndWalk() {
    m_walking.store(false, Relaxed);
}

// Only the file's bytes reset here; the run's bytes keep adding up across files.
void TRunProgress::StartFile(std::uint64_t size) {
    m_fileBytesDone.store(0, Relaxed);
    m_fileBytesTotal.store(size, Relaxed);
}

// The file counts as done whether or not it was read whole, and the file bar goes back to zero
// until the next StartFile.
void TRunProgress::EndFile() {
    m_fileBytesDone.store(0, Relaxed);
    m_fileBytesTotal.store(0, Relaxed);
    m_filesDone.fetch_add(1, Relaxed);
}

void TRunProgress::BytesRead(std::uint64_t count) {
    // Once FileProgress has reported, the file bar comes only from it, until the next Start. The
    // reads still always add to the run's bytes.
    if (!m_fileFromProgress.load(Relaxed))
        m_fileBytesDone.fetch_add(count, Relaxed);
    m_runBytesDone.fetch_add(count, Relaxed);
}

void TRunProgress::FileProgress(std::uint64_t done, std::uint64_t size) {
    // Raising the flag first keeps later reads from adding to the file's bytes. done and size
    // replace the old values; they are not added.
    m_fileFromProgress.store(true, Relaxed);
    m_fileBytesDone.store(done, Relaxed);
    m_fileBytesTotal.store(size, Relaxed);
}

bool TRunProgress::StopRequested() const {
    // With no worker watched, a stop is never asked for, and the digests go to their end.
    return m_worker && m_worker->StopRequested();
}

TProgressSnapshot TRunProgress::Snapshot() const {
    TProgressSnapshot snapshot;
    snapshot.filesDone = m_filesDone.load(Relaxed);
    snapshot.filesTotal = m_filesTotal.load(Relaxed);
    snapshot.fileBytesDone = m_fileBytesDone.load(Relaxed);
    snapshot.fileBytesTotal = m_fileBytesTotal.load(Relaxed);
    snapshot.runBytesDone = m_runBytesDone.load(Relaxed);
    snapshot.runBytesTotal = m_runBytesTotal.load(Relaxed);
    snapshot.walking = m_walking.load(Relaxed);
    snapshot.filesFound = m_filesFound.load(Relaxed);
    snapshot.onlyNamedFolders = m_onlyNamedFolders.load(Relaxed);
    const Clock::rep started = m_startedAt.load(Relaxed);
    // A stored 0 means Start has not been called, so elapsed stays zero.
    if (started != 0)
        snapshot.elapsed = Clock::now() - Clock::time_point(Clock::duration(started));
    return snapshot;
}

std::string ProgressText(const TProgressSnapshot& progress, const std::string& entry) {
    // A walk takes the whole line, whatever the file counts say.
    if (progress.walking)
        return std::string(progress.onlyNamedFolders
                               ? "Looking only through the folders the list names \u00B7 "
                               : "Looking through the folders \u00B7 ") +
               std::to_string(progress.filesFound) +
               (progress.filesFound == 1 ? " file found" : " files found");
    if (progress.filesTotal == 0)
        return {};
    // The file being worked on is one past those done, clamped so the last shows as 250 of 250 and
    // not 251.
    const std::uint64_t current = std::min(progress.filesDone + 1, progress.filesTotal);
    std::string text =
        entry + ' ' + std::to_string(current) + " of " + std::to_string(progress.filesTotal);
    // With a known size, the bytes done are clamped to it; without one, only the bytes done show.
    if (progress.runBytesTotal > 0)
        text += " \u00B7 " + sizeRangeText(std::min(progress.runBytesDone, progress.runBytesTotal),
                                           progress.runBytesTotal);
    else if (progress.runBytesDone > 0)
        text += " \u00B7 " + sizeText(static_cast<double>(progress.runBytesDone));
    const double seconds = std::chrono::duration<double>(progress.elapsed).count();
    // The first half second tells nothing about the speed.
    if (seconds >= 0.5 && progress.runBytesDone > 0) {
        // Example: 2.6 GB read in 4 s gives 650 MB/s. With a 5.0 GB total, the 2.4 GB left take
        // about 4 s.
        const double speed = static_cast<double>(progress.runBytesDone) / seconds;
        text += " \u00B7 " + sizeText(speed) + "/s";
        // Without the run's size, 10 of 40 files done in 20 s leaves 30 × 20 / 10 = 60 s, shown as
        // "60 s".
        if (progress.runBytesTotal > progress.runBytesDone)
            text +=
                " \u00B7 about " +
                durationText(static_cast<double>(progress.runBytesTotal - progress.runBytesDone) /
                             speed) +
                " left";
        // Without the run's size, the files still to come are reckoned at the pace of those done.
        else if (progress.runBytesTotal == 0 && progress.filesDone > 0 &&
                 progress.filesTotal > progress.filesDone)
            text += " \u00B7 about " +
                    durationText(seconds *
                                 static_cast<double>(progress.filesTotal - progress.filesDone) /
                                 static_cast<double>(progress.filesDone)) +
                    " left";
    }
    return text;
}

} // namespace sumbrook
