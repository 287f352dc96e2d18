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

struct FileBytes {
    int error = 0; // errno of the failed step; ENOENT for a file that does not exist
    std::string bytes;
    std::optional<mode_t> mode;
};

FileBytes readWhole(const std::string& path) {
    FileBytes result;
    if (path.find('\0') != std::string::npos) {
        result.error = EINVAL;
        return result;
    }
    // O_NONBLOCK: a FIFO in the file's place must not hang the program.
    const TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Fd(), &status) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    result.mode = status.st_mode & 07777;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.Fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            return result;
        result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write lands in: symbolic links followed to their final target, which need not
// exist yet.
std::string resolveLinks(std::string path) {
    if (path.find('\0') != std::string::npos)
        throw SystemFailure{EINVAL};
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            throw SystemFailure{errno};
        if (length == 0 || static_cast<std::size_t>(length) == target.size())
            throw SystemFailure{length == 0 ? ENOENT : ENAMETOOLONG};
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    throw SystemFailure{ELOOP};
}

// A new file beside the target, removed again unless it was renamed into the target's place.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        std::random_device random;
        for (int attempt = 0; attempt < MaxTemporaryNames; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
            std::string path = folder + "." + name + suffix;
            // 0666 less the umask, as a file made by open(2) in place would get.
            TFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (file.IsOpen()) {
                m_file = std::move(file);
                m_path = std::move(path);
                return;
            }
            if (errno != EEXIST)
                throw SystemFailure{errno};
        }
        throw SystemFailure{EEXIST};
    }
    ~TTemporaryFile() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Fd() const { return m_file.Fd(); }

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
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw SystemFailure{errno};
        m_path.clear();
        // The new name is on disk once the folder is; the file is whole either way, so a
        // folder that cannot be synced is not a failure of the write.
        const TFileHandle folder(
            ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.IsOpen())
            ::fsync(folder.Fd());
    }

private:
    TFileHandle m_file;
    std::string m_path;
};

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

bool TProfile::CanHold(std::string_view value) {
    return !holdsLineBreak(value);
}

std::string TProfile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    const FileBytes file = readWhole(m_path);
    std::string_view value = defaultValue;
    const std::vector<Line> lines = splitLines(file.bytes);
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
        const std::string target = resolveLinks(m_path);
        const FileBytes current = readWhole(target);
        // A file that exists but cannot be read is not replaced: its other lines would be lost.
        if (current.error != 0 && current.error != ENOENT)
            throw SystemFailure{current.error};
        TTemporaryFile replacement(target);
        if (current.mode && ::fchmod(replacement.Fd(), *current.mode) != 0)
            throw SystemFailure{errno};
        replacement.Write(withValue(current.bytes, section, key, value));
        replacement.Commit(target);
    } catch (const SystemFailure& failure) {
        throw EProfileError(m_path, failure.error);
    }
}

} // namespace sumbrook
