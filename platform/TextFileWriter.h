// A text file written from start to end, held so that others may read it but none may write it,
// filled through a 128-byte buffer or handed over in gathered whole lines, every line ended with
// CR LF. Written in place, or beside the file it replaces, which then stays whole until the new
// text is complete.
#pragma once

#include "FileHandle.h"
#include "RemovedOnSignal.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sumbrook {

enum class TWriteMode {
    // The file at the path is emptied and written where it stands.
    InPlace,
    // The text goes to a hidden file in the same folder, which takes the path's place in one
    // step when it is closed whole; a run that fails or is killed leaves the old file as it was.
    Replace,
};

// Whole lines gathered before they are handed to the file system: once this many bytes are
// gathered, or once the oldest line gathered has waited this long.
struct TGathering {
    std::size_t bytes = 0;
    std::chrono::milliseconds wait{};
};

class TTextFileWriter {
public:
    static constexpr std::size_t BufferSize = 128;

    // Opens or creates the file at path (bytes, as the file system holds them) and takes its
    // exclusive lock; only then is a regular file emptied, so a file held by another open keeps
    // its contents. A device such as /dev/full is written as it is. Throws EInOutError.
    //
    // Replacing, the file at path (a symbolic link's file, the link kept) is locked the same way
    // and held, untouched, to the end; the text goes to a new hidden file beside it, locked
    // alike, with the old file's permission bits. A device or a FIFO is written in place.
    //
    // Either way, symbolic links at path are followed one at a time, as many as the kernel
    // follows, and only where the kernel's fs.protected_symlinks would follow them whatever that
    // setting holds: the user's own links, and another user's only in a folder that nobody else
    // may write or, in a sticky folder, the folder owner's. Any other link is access denied
    // (code 5), and nothing is made or written.
    //
    // Every EInOutError of the writer names path as given (EInOutError::Path), the file the user
    // knows, not a hidden file or a link's target.
    explicit TTextFileWriter(const std::string& path, TWriteMode mode = TWriteMode::InPlace);
    // The same, the text handed over in whole lines: Write and WriteLine gather it, and only the
    // lines WriteLine ended go to the file system, several in one write, once gathering.bytes are
    // gathered or once the oldest of them has waited gathering.wait (looked at as each line ends),
    // and on Flush. Every write then starts and ends at a line's end, so a run killed at any of
    // them leaves only whole lines in the file. Close hands over the rest as well.
    TTextFileWriter(const std::string& path, TWriteMode mode, const TGathering& gathering);
    TTextFileWriter(const TTextFileWriter&) = delete;
    TTextFileWriter& operator=(const TTextFileWriter&) = delete;
    // Hands over what is still buffered and closes, ignoring failures: the error path of a run,
    // whose error is already on its way. Replacing, the hidden file is removed instead and the
    // old file stays.
    ~TTextFileWriter();

    // Appends text to the buffer, handing the buffer to the file system each time it fills;
    // gathering, appends it to the line being gathered.
    void Write(std::string_view text);
    // Write(text) followed by CR LF; gathering, the line is then whole and may be handed over.
    void WriteLine(std::string_view text);
    // Hands what is buffered to the file system now; gathering, the whole lines gathered.
    void Flush();
    // Flushes and closes; the file is closed afterwards even when this throws. Replacing, the
    // hidden file is also synced to the disk and renamed over the path; on any failure it is
    // removed, and the old file stays.
    void Close();

    bool IsOpen() const noexcept { return m_file.IsOpen(); }

private:
    // The name of a file the writer made: removed when this goes, unless it was renamed first,
    // and held meanwhile for a signal that ends the process to remove.
    class TOwnName {
    public:
        TOwnName() = default;
        TOwnName(const TOwnName&) = delete;
        TOwnName& operator=(const TOwnName&) = delete;
        ~TOwnName() { Remove(); }

        // Takes the name of a file just made; one held before is given up without removing it.
        void Adopt(std::string path) {
            m_path = std::move(path);
            m_held.Hold(m_path);
        }
        bool IsHeld() const noexcept { return !m_path.empty(); }
        // Renames the file to destination and gives the name up. Throws EInOutError, the file
        // still held.
        void RenameTo(const std::string& destination);
        // Removes the file, ignoring failures, and gives the name up.
        void Remove() noexcept;

    private:
        std::string m_path;
        TRemovedOnSignal m_held;
    };

    // Write, Flush and Close, their errors not yet naming the path.
    void appendText(std::string_view text);
    void flushBuffer();
    void closeFile();
    void openInPlace(const std::string& path);
    void openReplacing(const std::string& path);
    // Makes the hidden file beside destination and opens it locked as m_file.
    void makeTemporaryFile(const std::string& destination);
    // Writes the buffer out whole and empties it; on failure its contents are dropped.
    void handOver();
    // Gathering: writes the whole lines gathered, and with all the rest too, and drops them from
    // what is gathered, on failure as well.
    void handOverLines(bool all);
    void writeOut(const char* data, std::size_t count);

    std::string m_path;   // as given, for the errors
    TFileHandle m_target; // replacing: the file replaced, locked until the new one is in place
    TFileHandle m_file;
    std::string m_destination; // replacing: where the hidden file goes when it is whole
    TOwnName m_temporary;      // replacing: the hidden file, until it is renamed or removed
    std::array<char, BufferSize> m_buffer{};
    std::size_t m_used = 0;
    std::optional<TGathering> m_gathering;
    std::string m_lines;        // gathering: the lines gathered, the last perhaps not yet ended
    std::size_t m_linesEnd = 0; // where the whole lines gathered end
    std::chrono::steady_clock::time_point m_oldestLine; // when the first of them was ended
};

// The file a writer given path writes or replaces: path with its symbolic links followed as the
// writers follow them (a link only the kernel can follow is given as it is). Throws EInOutError
// where a writer would refuse the path, another user's link among them.
std::string WrittenFile(const std::string& path);

} // namespace sumbrook
