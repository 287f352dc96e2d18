// Turning one file into its digest text: the MD5 of its whole content as 32 upper-case
// hexadecimal characters.
#pragma once

#include "platform/Prompts.h"
#include "platform/ReadStream.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

namespace sumbrook {

// What follows a file's digest as it goes: told of every read, and asked before each whether the
// digest is to stop (the user stopped the run).
class TDigestWatch {
public:
    virtual ~TDigestWatch() = default;
    virtual void BytesRead(std::uint64_t count) = 0;
    virtual bool StopRequested() const = 0;
    // Where the oldest file not yet handed back stands, when several are read at once: done of
    // size bytes (size 0 when the file is read to its end). Called after its reads.
    virtual void FileProgress(std::uint64_t done, std::uint64_t size) {
        (void)done;
        (void)size;
    }
};

enum class TDigestOutcome {
    Digested,
    Failed,     // could not be opened, or not read whole: the "Unable to open file" case
    Stopped,    // the watch asked to stop before the file was read whole
    Missing,    // looked up first (see FileKindAt): nothing, or a folder, by that name
    NotRegular, // looked up first: a FIFO, socket or device, or a name that cannot be looked up
};

enum class TFileKind { Missing, Regular, Other };

struct TFileStatus {
    TFileKind kind = TFileKind::Missing;
    std::uint64_t size = 0;
};

// What name names in the folder open as the descriptor folder, following symbolic links: a
// folder counts as missing, and so does a dangling or looping link. A FIFO, socket or device is
// Other: it is never opened, so it cannot hang a run or be set off by an open.
TFileStatus FileKindAt(int folder, const std::string& name);

struct TDigestResult {
    TDigestOutcome outcome = TDigestOutcome::Failed;
    unsigned char digest[16] = {};
    std::uint64_t size = 0; // the file's size at the open
};

// "Unable to open file <path>. Please check if the file is not being used by another process."
std::string UnableToOpenMessage(const std::string& path);

// The 32-character upper-case hexadecimal text of a 16-byte digest.
std::string DigestText(const unsigned char (&digest)[16]);

// The digest text of the size bytes the stream holds from its current position; nothing when a
// read failed or the reads delivered fewer bytes than size (the content changed under us). The
// hash component is owned by owner while it runs.
std::optional<std::string> DigestStream(TReadStream& stream, std::uint64_t size,
                                        QObject* owner = nullptr);
// The digest text of everything the stream delivers up to its end; nothing when a read failed.
std::optional<std::string> DigestToEnd(TReadStream& stream, QObject* owner = nullptr);

// Digests name, looked up in the folder open as the descriptor folder (AT_FDCWD for the current
// one), on the calling thread, holding it as RunHash does; shows nothing. With lookFirst, a name
// FileKindAt finds missing or not regular gives Missing or NotRegular and is not opened.
TDigestResult DigestFileAt(int folder, const std::string& name, TDigestWatch* watch = nullptr,
                           bool lookFirst = false);

// Digests the file at path (bytes, as the file system holds them) while holding it so no one
// may write it (other readers may read it meanwhile; a writer holding it makes it fail). On success
// digestText is replaced and true returned. When the file cannot be opened, or cannot be read
// whole, the message above is shown, digestText keeps what the caller passed, and false is
// returned. A watch, when given, sees every read; when it asks to stop, the digest ends there
// and false is returned without a message.
bool RunHash(const std::string& path, std::string& digestText, TPrompts& prompts,
             QObject* owner = nullptr, TDigestWatch* watch = nullptr);
// The same for name looked up in the folder open as the descriptor folder (AT_FDCWD for the
// current one); the message names the file by shownPath.
bool RunHash(int folder, const std::string& name, const std::string& shownPath,
             std::string& digestText, TPrompts& prompts, QObject* owner = nullptr,
             TDigestWatch* watch = nullptr);

} // namespace sumbrook
