#include "TextFileWriter.h"

#include "InOutError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace sumbrook {

namespace {

// The code of a text file used after it was closed.
constexpr int FileNotOpen = 103;

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int MaxLinks = 40;

// The random part of a hidden file's name, and how many names are tried before giving up.
constexpr std::size_t SuffixLength = 6;
constexpr int NameTries = 100;

// Writes block as usual, so a pipe slow to drain is no error; the open did not wait.
void clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EInOutError::FromErrno(errno);
}

// The file a path names once its links are followed: a file, or a link only the kernel
// follows. Opened so that a link put in its place since it was judged is not followed.
struct TDestination {
    std::string path;
    bool kernelLink = false;

    int noFollow() const noexcept { return kernelLink ? 0 : O_NOFOLLOW; }
};

// The path up to and with its last "/"; empty for a name alone.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the symbolic link at link (its lstat status given) may be followed. The user's own
// links are; another user's only where nobody else could have put it there, as the kernel's
// fs.protected_symlinks judges whatever that setting holds: in a folder that only its owner may
// write, or in a sticky folder, whose links only their owners and the folder's owner may replace,
// when it is the folder owner's. A folder that a group or everybody may write and that is not
// sticky lets anyone there swap any link, so another user's link is not followed there either.
bool mayFollow(const std::string& link, const struct stat& status) {
    if (status.st_uid == ::geteuid())
        return true;
    const std::string folder = folderOf(link);
    struct stat holder {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &holder) != 0)
        throw EInOutError::FromErrno(errno);
    if ((holder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return (holder.st_mode & S_ISVTX) != 0 && holder.st_uid == status.st_uid;
}

// Whether the link at link is one of /proc's, whose target may name no path at all (a pipe as
// "pipe:[1234]", a file that was removed) and which only the kernel can follow.
bool inProcfs(const std::string& link) {
    const std::string folder = folderOf(link);
    struct statfs system {};
    return ::statfs(folder.empty() ? "." : folder.c_str(), &system) == 0 &&
           system.f_type == PROC_SUPER_MAGIC;
}

// Where the symbolic links at path lead, link after link, even to a file not there yet: that
// file is the one written or replaced, and the links stay. A path that is no link is returned as
// it is. Each link is judged by mayFollow before it is followed; one that may not be is refused
// as access denied, and so are the links after it, whoever owns them.
TDestination followLinks(std::string path) {
    // Checked before any link is followed: the bytes after a NUL must not pick another file.
    if (path.find('\0') != std::string::npos)
        throw EInOutError(ioerror::InvalidFilename);
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return {path, false};
        if (links == MaxLinks)
            throw EInOutError::FromErrno(ELOOP);
        if (!mayFollow(path, status))
            throw EInOutError(ioerror::AccessDenied);
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            throw EInOutError::FromErrno(errno);
        if (length == 0 || static_cast<std::size_t>(length) == target.size())
            throw EInOutError::FromErrno(length == 0 ? ENOENT : ENAMETOOLONG);
        const std::string next(target.data(), static_cast<std::size_t>(length));
        struct stat nextStatus {};
        if ((next.front() != '/' || ::lstat(next.c_str(), &nextStatus) != 0) && inProcfs(path))
            return {path, true};
        path = next.front() == '/' ? next : folderOf(path) + next;
    }
}

// name cut to at most room bytes, never inside a UTF-8 sequence.
std::string fittedName(std::string name, std::size_t room) {
    if (name.size() <= room)
        return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    name.resize(cut);
    return name;
}

std::string randomSuffix() {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string suffix(SuffixLength, ' ');
    for (char& c : suffix)
        c = Letters[pick(generator)];
    return suffix;
}

// The lock OpenLocked takes: exclusive, without waiting, and none where the file system has no
// locks.
void lockExclusive(int fd) {
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EBADF && errno != EINVAL)
        throw EInOutError::FromErrno(errno);
}

} // namespace

void TTextFileWriter::TOwnName::RenameTo(const std::string& destination) {
    if (::rename(m_path.c_str(), destination.c_str()) != 0)
        throw EInOutError::FromErrno(errno);
    m_held.Release();
    m_path.clear();
    // The new name is on the disk once the folder is; the file is whole either way, so a folder
    // that cannot be synced is no failure of the list.
    const std::string folder = folderOf(destination);
    const TFileHandle opened(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.IsOpen())
        ::fsync(opened.Fd());
}

void TTextFileWriter::TOwnName::Remove() noexcept {
    if (m_path.empty())
        return;
    ::unlink(m_path.c_str());
    m_held.Release();
    m_path.clear();
}

TTextFileWriter::TTextFileWriter(const std::string& path, TWriteMode mode) try
    : m_path(path) {
    if (mode == TWriteMode::Replace)
        openReplacing(path);
    else
        openInPlace(path);
} catch (EInOutError& error) {
    error.NamePath(path);
}

TTextFileWriter::TTextFileWriter(const std::string& path, TWriteMode mode,
                                 const TGathering& gathering)
    : TTextFileWriter(path, mode) {
    m_gathering = gathering;
    m_lines.reserve(gathering.bytes);
}

void TTextFileWriter::openInPlace(const std::string& path) {
    const TDestination destination = followLinks(path);
    m_file = OpenLocked(destination.path, O_WRONLY | O_CREAT | destination.noFollow(), 0666,
                        TLock::Exclusive, false);
    clearNonBlocking(m_file.Fd());
    struct stat status {};
    if (::fstat(m_file.Fd(), &status) != 0)
        throw EInOutError::FromErrno(errno);
    if (S_ISREG(status.st_mode) && ::ftruncate(m_file.Fd(), 0) != 0)
        throw EInOutError::FromErrno(errno);
}

void TTextFileWriter::openReplacing(const std::string& path) {
    const TDestination leads = followLinks(path);
    const std::string& destination = leads.path;

    // The old file is locked as the in-place writer locks it, so a file another program holds
    // is refused in the same way; it is not created when missing, and never written.
    try {
        m_target = OpenLocked(destination, O_WRONLY | leads.noFollow(), 0, TLock::Exclusive, false);
    } catch (const EInOutError& error) {
        if (error.ErrorCode() != ioerror::FileNotFound)
            throw;
    }
    struct stat status {};
    if (m_target.IsOpen()) {
        if (::fstat(m_target.Fd(), &status) != 0)
            throw EInOutError::FromErrno(errno);
        // A device or a FIFO is written as it stands, never replaced by a file.
        if (!S_ISREG(status.st_mode)) {
            m_file = std::move(m_target);
            clearNonBlocking(m_file.Fd());
            return;
        }
    }

    makeTemporaryFile(destination);
    // The new file keeps the old one's owner where we may give it (root replacing a user's list
    // leaves it the user's), then its permission bits, so replacing it opens it to no one and
    // shuts no one out; a file system that cannot hold them (FAT) keeps its own.
    if (m_target.IsOpen() && ::fchown(m_file.Fd(), status.st_uid, status.st_gid) != 0) {
        // Not ours to give: the new file stays ours.
    }
    if (m_target.IsOpen() && ::fchmod(m_file.Fd(), status.st_mode & 07777) != 0 && errno != EPERM &&
        errno != EOPNOTSUPP)
        throw EInOutError::FromErrno(errno);
    m_destination = destination;
}

void TTextFileWriter::makeTemporaryFile(const std::string& destination) {
    const std::string folder = folderOf(destination);
    const std::string name = destination.substr(folder.size());
    // A path ending in "/" names a folder, one that is empty names nothing: refused as the
    // in-place writer's open refuses them.
    if (name.empty())
        throw EInOutError::FromErrno(destination.empty() ? ENOENT : EISDIR);
    const std::size_t added = 2 + SuffixLength; // "." before the name, "." before the suffix
    const std::string hidden = "." + fittedName(name, NAME_MAX - added) + ".";

    for (int attempt = 0; attempt < NameTries; ++attempt) {
        const std::string path = folder + hidden + randomSuffix();
        // Mode 0666 lets the umask decide, as for a list created in place.
        TFileHandle file(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!file.IsOpen() && errno == EEXIST)
            continue;
        if (!file.IsOpen())
            throw EInOutError::FromErrno(errno);
        m_temporary.Adopt(path);
        lockExclusive(file.Fd());
        m_file = std::move(file);
        return;
    }
    throw EInOutError::FromErrno(EEXIST);
}

TTextFileWriter::~TTextFileWriter() {
    // Replacing, the hidden file goes with m_temporary, and the old file stays as it was.
    if (!m_file.IsOpen() || m_temporary.IsHeld())
        return;
    try {
        if (m_gathering)
            handOverLines(true);
        else
            handOver();
    } catch (...) {
    }
}

void TTextFileWriter::Write(std::string_view text) {
    NamingPath(m_path, [&] { appendText(text); });
}

void TTextFileWriter::WriteLine(std::string_view text) {
    NamingPath(m_path, [&] {
        appendText(text);
        appendText("\r\n");
        if (!m_gathering)
            return;
        // The line is whole: the lines gathered go out once there are enough of them, or once
        // the oldest has waited long enough.
        const bool first = m_linesEnd == 0;
        m_linesEnd = m_lines.size();
        if (m_linesEnd >= m_gathering->bytes) {
            handOverLines(false);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (first)
            m_oldestLine = now;
        else if (now - m_oldestLine >= m_gathering->wait)
            handOverLines(false);
    });
}

void TTextFileWriter::Flush() {
    NamingPath(m_path, [&] { flushBuffer(); });
}

void TTextFileWriter::Close() {
    NamingPath(m_path, [&] { closeFile(); });
}

void TTextFileWriter::appendText(std::string_view text) {
    if (!m_file.IsOpen())
        throw EInOutError(FileNotOpen);
    if (m_gathering) {
        m_lines.append(text);
        return;
    }
    while (!text.empty()) {
        const std::size_t take = std::min(text.size(), BufferSize - m_used);
        std::memcpy(m_buffer.data() + m_used, text.data(), take);
        m_used += take;
        text.remove_prefix(take);
        if (m_used == BufferSize)
            handOver();
    }
}

void TTextFileWriter::flushBuffer() {
    if (!m_file.IsOpen())
        throw EInOutError(FileNotOpen);
    if (m_gathering)
        handOverLines(false);
    else
        handOver();
}

void TTextFileWriter::closeFile() {
    if (!m_file.IsOpen())
        return;
    try {
        if (m_gathering)
            handOverLines(true);
        else
            handOver();
        if (m_temporary.IsHeld()) {
            // Its text reaches the disk before its name replaces the old file's, so a crash of
            // the system cannot leave the list's name on a file still empty.
            int synced;
            do
                synced = ::fsync(m_file.Fd());
            while (synced != 0 && errno == EINTR);
            if (synced != 0)
                throw EInOutError::FromErrno(errno);
            m_file.Close();
            m_temporary.RenameTo(m_destination);
        }
    } catch (...) {
        TFileHandle closing(m_file.Release());
        m_temporary.Remove();
        m_target = TFileHandle();
        throw;
    }
    m_file.Close();
    m_target = TFileHandle();
}

void TTextFileWriter::handOver() {
    writeOut(m_buffer.data(), std::exchange(m_used, 0));
}

void TTextFileWriter::handOverLines(bool all) {
    const std::size_t count = all ? m_lines.size() : m_linesEnd;
    if (count == 0)
        return;
    // Dropped whatever the write comes to, as the buffer's contents are.
    struct TDropHandedOver {
        std::string& lines;
        std::size_t& linesEnd;
        std::size_t count;
        ~TDropHandedOver() {
            lines.erase(0, count);
            linesEnd = 0;
        }
    } dropped{m_lines, m_linesEnd, count};
    // One write of whole lines, which a regular file takes whole; one the file system takes only
    // in part is finished before anything else is written.
    writeOut(m_lines.data(), count);
}

void TTextFileWriter::writeOut(const char* data, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const ssize_t written = ::write(m_file.Fd(), data + done, count - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw EInOutError::FromErrno(errno);
        // A write that takes nothing makes no progress: the device has no room.
        if (written == 0)
            throw EInOutError(ioerror::DiskFull);
        done += static_cast<std::size_t>(written);
    }
}

std::string WrittenFile(const std::string& path) {
    return followLinks(path).path;
}

} // namespace sumbrook
