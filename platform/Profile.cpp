#include "Profile.h"

#include "FileHandle.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {

namespace {

constexpr int MaxLinkHops = 40;
constexpr int MaxTemporaryNames = 100;

// A failed system call on the way to a write, carrying its errno.
struct SystemFailure {
    int error;
};

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One line of the file: its text, and its line end exactly as it stands ("\r\n", "\n", or
// nothing on a last line without one).
struct Line {
    std::string_view text;
    std::string_view end;

    bool Ended() const { return !end.empty() && end.back() == '\n'; }
};

std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        std::size_t next = content.find('\n');
        next = next == std::string_view::npos ? content.size() : next + 1;
        const std::string_view whole = content.substr(0, next);
        std::size_t textLength = whole.size();
        if (textLength > 0 && whole[textLength - 1] == '\n')
            --textLength;
        if (textLength > 0 && whole[textLength - 1] == '\r')
            --textLength;
        lines.push_back({whole.substr(0, textLength), whole.substr(textLength)});
        content.remove_prefix(next);
    }
    return lines;
}

// New lines take the line end the file already uses; a file without one gets CR LF.
std::string_view lineEndOf(const std::vector<Line>& lines) {
    for (const Line& line : lines)
        if (line.Ended())
            return line.end;
    return "\r\n";
}

std::optional<std::string_view> sectionName(std::string_view text) {
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return text.substr(1, close - 1);
}

// The key of a line that is neither a section line nor a comment.
std::optional<std::string_view> keyName(std::string_view text) {
    if (text.empty() || text.front() == ';' || text.front() == '[')
        return std::nullopt;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return text.substr(0, equals);
}

// Where a section and one of its keys stand among the lines (the first of each that matches).
struct Place {
    std::optional<std::size_t> section;
    std::optional<std::size_t> key;
    std::size_t lastFilled = 0; // the section's last line that is not blank, when key is missing
};

Place findKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i].text)) {
            if (place.section)
                break;
            if (equalNoCase(*name, section))
                place.section = place.lastFilled = i;
            continue;
        }
        if (!place.section)
            continue;
        if (!lines[i].text.empty())
            place.lastFilled = i;
        if (const auto name = keyName(lines[i].text); name && equalNoCase(*name, key)) {
            place.key = i;
            break;
        }
    }
    return place;
}

std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::vector<Line> lines = splitLines(content);
    const std::string_view eol = lineEndOf(lines);
    const Place place = findKey(lines, section, key);

    std::string result;
    result.reserve(content.size() + section.size() + key.size() + value.size() + 8);
    const auto addKeyLine = [&](std::string_view name, std::string_view end) {
        result.append(name).append("=").append(value).append(end);
    };

    if (!place.section) {
        result.append(content);
        if (!result.empty() && result.back() == '\r')
            result += '\n';
        else if (!result.empty() && result.back() != '\n')
            result.append(eol);
        result.append("[").append(section).append("]").append(eol);
        addKeyLine(key, eol);
        return result;
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (place.key && i == *place.key) {
            addKeyLine(*keyName(line.text), line.end); // the key keeps its own spelling
            continue;
        }
        if (!place.key && i == place.lastFilled) {
            result.append(line.text).append(line.Ended() ? line.end : eol);
            addKeyLine(key, eol);
            continue;
        }
        result.append(line.text).append(line.end);
    }
    return result;
}

// Where the file of one read or write is: the folder that holds it, open, and its name there.
struct Location {
    TFileHandle owned;       // the folder, when it was opened for this one call
    int folder = -1;         // owned's descriptor, or the profile's own folder
    std::string name;        // a plain name: no "/"
    std::string shownFolder; // the folder's path, for messages
};

// The file of one read or write once every link is followed: where it is, and the file itself
// open for reading with its status, unless there is no file yet.
struct Found {
    Location where;
    TFileHandle file;
    struct stat status {};
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder open as fd by its path as the system has it now; fallback when that is unknown.
std::string pathOfFolder(int fd, const std::string& fallback) {
    std::string path(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) == path.size() || path.front() != '/')
        return fallback;
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// The name a write lands in must be a file's: a link ending in "/" (or in "." or "..") names a
// folder.
void checkFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        throw SystemFailure{EISDIR};
}

// The place the symbolic link at link points to. Its folder must be private: otherwise another
// user could put any file of ours there, or swap the one that is there.
Location linkTarget(Location link) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(link.folder, link.name.c_str(), target.data(), target.size());
    if (length < 0 && errno == EINVAL)
        return link; // no longer a link: look at it again
    if (length < 0)
        throw SystemFailure{errno};
    if (length == 0 || static_cast<std::size_t>(length) == target.size())
        throw SystemFailure{length == 0 ? ENOENT : ENAMETOOLONG};
    target.resize(static_cast<std::size_t>(length));

    Location next;
    next.name = nameOf(target);
    checkFileName(next.name);
    const std::string folderPart = folderOf(target);
    // An absolute path ignores the folder it is looked up from.
    next.owned =
        TFileHandle(::openat(link.folder, folderPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!next.owned.IsOpen())
        throw SystemFailure{errno};
    next.folder = next.owned.Fd();
    next.shownFolder = pathOfFolder(
        next.folder, folderPart.front() == '/' ? folderPart : link.shownFolder + "/" + folderPart);
    struct stat status {};
    if (::fstat(next.folder, &status) != 0)
        throw SystemFailure{errno};
    if (!IsPrivateFolder(status))
        throw EProfileRefused(next.shownFolder + " is writable by others");
    return next;
}

std::string tooLarge(const std::string& shownPath) {
    return shownPath + " is too large";
}

// Follows links from where to the file itself. The final name is always opened without
// following a link, so a link put there at any moment is seen and judged, never followed
// blindly. Throws SystemFailure, and EProfileRefused for a file that is left alone.
Found findFile(Location where, const std::string& shownPath) {
    for (int hop = 0;; ++hop) {
        // O_NONBLOCK: a FIFO in the file's place must not hang the program.
        TFileHandle file(::openat(where.folder, where.name.c_str(),
                                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (file.IsOpen()) {
            Found found{std::move(where), std::move(file), {}};
            if (::fstat(found.file.Fd(), &found.status) != 0)
                throw SystemFailure{errno};
            if (!S_ISREG(found.status.st_mode))
                throw SystemFailure{S_ISDIR(found.status.st_mode) ? EISDIR : EINVAL};
            // Judged before a byte is read, so a huge file costs nothing.
            if (found.status.st_size > TProfile::MaxFileSize)
                throw EProfileRefused(tooLarge(shownPath));
            return found;
        }
        if (errno == ENOENT)
            return {std::move(where), TFileHandle(), {}}; // no file yet: a write makes it here
        if (errno != ELOOP)
            throw SystemFailure{errno};
        // ELOOP under O_NOFOLLOW: the name is a symbolic link.
        if (hop == MaxLinkHops)
            throw SystemFailure{ELOOP};
        where = linkTarget(std::move(where));
    }
}

// The whole file, at most MaxFileSize bytes of it: a file that grew past that since it was
// looked at is refused all the same.
std::string readAll(const Found& found, const std::string& shownPath) {
    std::string bytes;
    if (!found.file.IsOpen())
        return bytes;
    bytes.reserve(static_cast<std::size_t>(found.status.st_size));
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(found.file.Fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SystemFailure{errno};
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > static_cast<std::size_t>(TProfile::MaxFileSize))
            throw EProfileRefused(tooLarge(shownPath));
    }
}

// A new file beside the target, removed again unless it was renamed into the target's place.
// The folder must stay open for as long as this lives.
class TTemporaryFile {
public:
    TTemporaryFile(int folder, const std::string& name)
        : m_folder(folder) {
        std::random_device random;
        for (int attempt = 0; attempt < MaxTemporaryNames; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
            std::string temporary = "." + name + suffix;
            // 0666 less the umask, as a file made by open(2) in place would get.
            TFileHandle file(::openat(m_folder, temporary.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (file.IsOpen()) {
                m_file = std::move(file);
                m_name = std::move(temporary);
                return;
            }
            if (errno != EEXIST)
                throw SystemFailure{errno};
        }
        throw SystemFailure{EEXIST};
    }
    ~TTemporaryFile() {
        if (!m_name.empty())
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // The file it replaces keeps its owner and group (before the mode: a change of owner
    // clears the set-id bits) and its mode.
    void TakeOwnerAndMode(const struct stat& old) {
        struct stat own {};
        if (::fstat(m_file.Fd(), &own) != 0)
            throw SystemFailure{errno};
        if ((own.st_uid != old.st_uid || own.st_gid != old.st_gid) &&
            ::fchown(m_file.Fd(), old.st_uid, old.st_gid) != 0)
            throw SystemFailure{errno};
        if (::fchmod(m_file.Fd(), old.st_mode & 07777) != 0)
            throw SystemFailure{errno};
    }

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(m_file.Fd(), bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                throw SystemFailure{errno};
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    // Makes the contents durable, then puts the file in the target's place in one step.
    void Commit(const std::string& target) {
        if (::fsync(m_file.Fd()) != 0)
            throw SystemFailure{errno};
        if (::close(m_file.Release()) != 0 && errno != EINTR)
            throw SystemFailure{errno};
        if (::renameat(m_folder, m_name.c_str(), m_folder, target.c_str()) != 0)
            throw SystemFailure{errno};
        m_name.clear();
        // The new name is on disk once the folder is; the file is whole either way, so a
        // folder that cannot be synced is not a failure of the write.
        ::fsync(m_folder);
    }

private:
    int m_folder;
    TFileHandle m_file;
    std::string m_name;
};

// Where the profile's own name is: in its folder, or in the folder of its path.
Location startOf(const std::shared_ptr<const TFileHandle>& folder, const std::string& name,
                 const std::string& path) {
    Location start;
    start.shownFolder = folderOf(path);
    if (folder) {
        start.folder = folder->Fd();
        start.name = name;
    } else {
        if (path.find('\0') != std::string::npos)
            throw SystemFailure{EINVAL};
        start.owned =
            TFileHandle(::open(start.shownFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!start.owned.IsOpen())
            throw SystemFailure{errno};
        start.folder = start.owned.Fd();
        start.name = nameOf(path);
    }
    checkFileName(start.name);
    return start;
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

void checkNames(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || holdsLineBreak(section) || section.find(']') != std::string_view::npos)
        throw std::invalid_argument("Profile section name cannot be a section line");
    if (key.empty() || holdsLineBreak(key) || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';')
        throw std::invalid_argument("Profile key name cannot be a key line");
    if (holdsLineBreak(value))
        throw std::invalid_argument("Profile value holds a line break");
}

} // namespace

EProfileError::EProfileError(const std::string& path, int error)
    : std::runtime_error("Unable to write to " + path)
    , m_error(error) {}

bool IsPrivateFolder(const struct stat& status) {
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool TProfile::CanHold(std::string_view value) {
    return !holdsLineBreak(value);
}

void TProfile::CheckUsable() const {
    try {
        findFile(startOf(m_folder, m_name, m_path), m_path);
    } catch (const SystemFailure&) {
        // Not there or not readable: reads give their defaults, a write says why it failed.
    }
}

std::string TProfile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::string bytes;
    try {
        bytes = readAll(findFile(startOf(m_folder, m_name, m_path), m_path), m_path);
    } catch (const SystemFailure&) {
    } catch (const EProfileRefused&) {
    }
    std::string_view value = defaultValue;
    const std::vector<Line> lines = splitLines(bytes);
    if (const Place place = findKey(lines, section, key); place.key) {
        const std::string_view text = lines[*place.key].text;
        value = text.substr(text.find('=') + 1);
    }
    return std::string(value.substr(0, MaxValueLength));
}

void TProfile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) const {
    checkNames(section, key, value);
    try {
        // A file that exists but cannot be read is not replaced: its other lines would be lost.
        const Found target = findFile(startOf(m_folder, m_name, m_path), m_path);
        const std::string current = readAll(target, m_path);
        // Never a file that the next read would refuse.
        const std::string replaced = withValue(current, section, key, value);
        if (replaced.size() > static_cast<std::size_t>(MaxFileSize))
            throw EProfileRefused(tooLarge(m_path));
        TTemporaryFile replacement(target.where.folder, target.where.name);
        if (target.file.IsOpen())
            replacement.TakeOwnerAndMode(target.status);
        replacement.Write(replaced);
        replacement.Commit(target.where.name);
    } catch (const SystemFailure& failure) {
        throw EProfileError(m_path, failure.error);
    }
}

} // namespace sumbrook
