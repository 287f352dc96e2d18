#include "FileDigest.h"

#include "MD5Hash.h"
#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace sumbrook {

namespace {

// Passes reads through and adds up what they delivered.
class TCountingStream final : public TReadStream {
public:
    explicit TCountingStream(TReadStream& inner)
        : m_inner(inner) {}

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        const std::uint32_t got = m_inner.Read(buffer, count);
        m_delivered += got;
        return got;
    }
    bool ReadFailed() const override { return m_inner.ReadFailed(); }
    std::uint64_t Delivered() const { return m_delivered; }

private:
    TReadStream& m_inner;
    std::uint64_t m_delivered = 0;
};

// Passes reads through to the watch; once it asks to stop, delivers nothing more.
class TWatchedStream final : public TReadStream {
public:
    TWatchedStream(TReadStream& inner, TDigestWatch& watch)
        : m_inner(inner)
        , m_watch(watch) {}

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        if (m_stopped || m_watch.StopRequested()) {
            m_stopped = true;
            return 0;
        }
        const std::uint32_t got = m_inner.Read(buffer, count);
        m_watch.BytesRead(got);
        return got;
    }
    bool ReadFailed() const override { return m_inner.ReadFailed(); }
    bool Stopped() const { return m_stopped; }

private:
    TReadStream& m_inner;
    TDigestWatch& m_watch;
    bool m_stopped = false;
};

} // namespace

std::string UnableToOpenMessage(const std::string& path) {
    return "Unable to open file " + path + ". Please check if the file is" +
           " not being used by another process.";
}

std::string DigestText(const unsigned char (&digest)[16]) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (const unsigned char byte : digest) {
        text += Hex[byte >> 4];
        text += Hex[byte & 0x0F];
    }
    return text;
}

namespace {

// Digests what feed hands the hash from the stream into digest; false when a read failed or
// feed says the stream fell short.
template <typename TFeed>
bool digestFed(TReadStream& stream, QObject* owner, TFeed feed, unsigned char (&digest)[16]) {
    TCountingStream counted(stream);
    TMD5Hash hash(owner);
    hash.Initialize();
    const bool whole = feed(hash, counted);
    hash.Finish(digest);
    return !counted.ReadFailed() && whole;
}

bool digestSize(TReadStream& stream, std::uint64_t size, QObject* owner,
                unsigned char (&digest)[16]) {
    const auto feed = [size](TMD5Hash& hash, TCountingStream& counted) {
        // The stream's count is 32 bits wide, so a file of 4 GiB or more is fed in pieces. Each
        // piece but the last is a multiple of 8192, so the reads are those of one pass over the
        // whole size.
        constexpr std::uint64_t Piece = std::uint64_t{1} << 30;
        for (std::uint64_t remaining = size; remaining > 0;) {
            const auto count = static_cast<std::uint32_t>(std::min(remaining, Piece));
            hash.FeedStream(counted, count);
            remaining -= count;
        }
        return counted.Delivered() == size;
    };
    return digestFed(stream, owner, feed, digest);
}

bool digestToEnd(TReadStream& stream, QObject* owner, unsigned char (&digest)[16]) {
    const auto feed = [](TMD5Hash& hash, TCountingStream& counted) {
        // One buffer's worth at a time; a piece that comes back short has met the end.
        constexpr std::uint32_t Piece = 8192;
        for (;;) {
            const std::uint64_t before = counted.Delivered();
            hash.FeedStream(counted, Piece);
            if (counted.ReadFailed() || counted.Delivered() - before < Piece)
                return true;
        }
    };
    return digestFed(stream, owner, feed, digest);
}

TDigestResult digestFileAt(int folder, const std::string& name, QObject* owner,
                           TDigestWatch* watch) {
    std::optional<TFileStream> stream;
    try {
        stream.emplace(folder, name);
    } catch (...) {
        return {};
    }
    std::optional<TWatchedStream> watched;
    if (watch)
        watched.emplace(*stream, *watch);
    TReadStream& source = watched ? static_cast<TReadStream&>(*watched) : *stream;
    TDigestResult result;
    result.size = stream->Size();
    const bool whole = stream->ReadsToEnd()
                           ? digestToEnd(source, owner, result.digest)
                           : digestSize(source, stream->Size(), owner, result.digest);
    if (watched && watched->Stopped())
        result.outcome = TDigestOutcome::Stopped;
    else if (whole)
        result.outcome = TDigestOutcome::Digested;
    return result;
}

} // namespace

std::optional<std::string> DigestStream(TReadStream& stream, std::uint64_t size, QObject* owner) {
    unsigned char digest[16];
    if (!digestSize(stream, size, owner, digest))
        return std::nullopt;
    return DigestText(digest);
}

std::optional<std::string> DigestToEnd(TReadStream& stream, QObject* owner) {
    unsigned char digest[16];
    if (!digestToEnd(stream, owner, digest))
        return std::nullopt;
    return DigestText(digest);
}

TFileStatus FileKindAt(int folder, const std::string& name) {
    // A name holding a NUL names no file; the system would read only the part before it.
    if (name.find('\0') != std::string::npos)
        return {TFileKind::Missing};
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, 0) != 0)
        return {errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG
                    ? TFileKind::Missing
                    : TFileKind::Other};
    if (S_ISDIR(status.st_mode))
        return {TFileKind::Missing};
    if (!S_ISREG(status.st_mode))
        return {TFileKind::Other};
    return {TFileKind::Regular, static_cast<std::uint64_t>(status.st_size)};
}

TDigestResult DigestFileAt(int folder, const std::string& name, TDigestWatch* watch,
                           bool lookFirst) {
    if (lookFirst) {
        const TFileKind kind = FileKindAt(folder, name).kind;
        if (kind == TFileKind::Missing)
            return {TDigestOutcome::Missing, {}, 0};
        if (kind == TFileKind::Other)
            return {TDigestOutcome::NotRegular, {}, 0};
    }
    return digestFileAt(folder, name, nullptr, watch);
}

bool RunHash(const std::string& path, std::string& digestText, TPrompts& prompts, QObject* owner,
             TDigestWatch* watch) {
    return RunHash(AT_FDCWD, path, path, digestText, prompts, owner, watch);
}

bool RunHash(int folder, const std::string& name, const std::string& shownPath,
             std::string& digestText, TPrompts& prompts, QObject* owner, TDigestWatch* watch) {
    const TDigestResult result = digestFileAt(folder, name, owner, watch);
    switch (result.outcome) {
    case TDigestOutcome::Stopped:
        return false;
    case TDigestOutcome::Failed:
    case TDigestOutcome::Missing:
    case TDigestOutcome::NotRegular:
        prompts.ShowError(UnableToOpenMessage(shownPath));
        return false;
    case TDigestOutcome::Digested:
        break;
    }
    digestText = DigestText(result.digest);
    return true;
}

} // namespace sumbrook
