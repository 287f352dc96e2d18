// What the digest of one file is told as it goes and gives back: the watch over its reads, its
// outcome, the look at what a name names, and the digest as 32 upper-case hexadecimal
// characters. The digest engine makes the digests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// The same text held in place, for a comparison that makes no string.
struct TDigestHex {
    char text[32];
    std::string_view View() const { return {text, sizeof text}; }
};
TDigestHex DigestHex(const unsigned char (&digest)[16]);

} // namespace sumbrook
