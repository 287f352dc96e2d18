#include "FileTree.h"

#include "platform/FileMask.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

enum class TKind { File, Folder, Neither };

// What an entry is by the file list's rules: a link counts as a file when it leads to a
// regular one, and as nothing else; the file system is asked only when the listing leaves it
// open.
TKind kindOf(int folder, const dirent& entry) {
    struct stat status {};
    switch (entry.d_type) {
    case DT_REG:
        return TKind::File;
    case DT_DIR:
        return TKind::Folder;
    case DT_LNK:
        break;
    case DT_UNKNOWN:
        if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return TKind::Neither;
        if (S_ISREG(status.st_mode))
            return TKind::File;
        if (S_ISDIR(status.st_mode))
            return TKind::Folder;
        if (!S_ISLNK(status.st_mode))
            return TKind::Neither;
        break;
    default:
        return TKind::Neither;
    }
    return ::fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode)
               ? TKind::File
               : TKind::Neither;
}

// The names in byte order, as pointers into names. Most are told apart by their first eight
// bytes, compared as one number (a name holds no NUL, so a shorter one padded with zeros still
// comes first); only names that share those are compared whole.
std::vector<const std::string*> inNameOrder(const std::vector<std::string>& names) {
    struct TKeyed {
        std::uint64_t key;
        const std::string* name;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(names.size());
    for (const std::string& name : names) {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i)
            key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
        keyed.push_back({key, &name});
    }
    std::sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) {
        return a.key != b.key ? a.key < b.key : *a.name < *b.name;
    });
    std::vector<const std::string*> order;
    order.reserve(keyed.size());
    for (const TKeyed& entry : keyed)
        order.push_back(entry.name);
    return order;
}

// A folder by its device and inode, which stay the same whatever way leads to it.
struct TFolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const TFolderId&) const = default;
};

class TWalker {
public:
    TWalker(const std::string& mask, const TWalkWatch& watch, const TWalkBounds& bounds,
            TTreeFiles& tree)
        : m_mask(mask)
        , m_watch(watch)
        , m_bounds(bounds)
        , m_tree(tree) {}

    // Walks the folder open as fd, which it takes over, whose paths start with m_prefix. A
    // failure throws for the top folder and is counted for any other. False once stopped.
    bool Walk(int fd, bool top) {
        const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
        if (!dir) {
            const int error = errno;
            ::close(fd);
            countFailure(top, error);
            return true;
        }
        const int folder = ::dirfd(dir.get());
        struct stat self {};
        if (::fstat(folder, &self) != 0) {
            countFailure(top, errno);
            return true;
        }
        if (top && m_bounds.realFileSystemsOnly && OnPseudoFileSystem(folder))
            return true;
        // The folders the walk is inside, this one last.
        m_inside.push_back({self.st_dev, self.st_ino});
        const bool going = walkOpen(dir.get(), top);
        m_inside.pop_back();
        return going;
    }

private:
    bool walkOpen(DIR* dir, bool top) {
        const int folder = ::dirfd(dir);
        // Names are sorted before they are joined to the prefix: most are short enough to be
        // kept without an allocation of their own, and they compare without the shared part.
        std::vector<std::string> files;
        std::vector<std::string> folders;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0)
                    countFailure(top, errno);
                break;
            }
            if (entry->d_name[0] == '.')
                continue;
            switch (kindOf(folder, *entry)) {
            case TKind::File:
                if (m_mask.Matches(entry->d_name))
                    files.emplace_back(entry->d_name);
                break;
            case TKind::Folder:
                if (m_bounds.subfolders)
                    folders.emplace_back(entry->d_name);
                break;
            case TKind::Neither:
                break;
            }
        }
        for (const std::string* name : inNameOrder(files)) {
            std::string& path = m_tree.names.emplace_back();
            path.reserve(m_prefix.size() + name->size());
            path.append(m_prefix).append(*name);
        }
        if (m_watch && !m_watch(m_tree.names.size())) {
            m_tree.stopped = true;
            return false;
        }
        for (const std::string* name : inNameOrder(folders)) {
            const std::size_t length = m_prefix.size();
            m_prefix.append(*name).append("/");
            const int child = enter(folder, *name);
            const bool going = child < 0 || Walk(child, false);
            m_prefix.resize(length);
            if (!going)
                return false;
        }
        return true;
    }

    // Opens the subfolder name of folder, whose path is m_prefix, when the walk goes there; -1
    // when it does not, a failure to open it counted.
    int enter(int folder, const std::string& name) {
        // Asked before the open, so a mount point the walk stays out of is not even mounted.
        // A folder swapped for a link since it was listed is not followed either.
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0 ||
            !S_ISDIR(status.st_mode)) {
            ++m_tree.unreadFolders;
            return -1;
        }
        if (!mayEnter(status))
            return -1;
        const int child =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            ++m_tree.unreadFolders;
            return -1;
        }
        struct stat opened {};
        // A mount point shows the mounted folder once open; it is judged again.
        if (::fstat(child, &opened) != 0 ||
            ((opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) &&
             !mayEnter(opened)) ||
            (m_bounds.realFileSystemsOnly && opened.st_dev != m_inside.back().device &&
             OnPseudoFileSystem(child))) {
            ::close(child);
            return -1;
        }
        return child;
    }

    bool mayEnter(const struct stat& status) const {
        if (std::ranges::find(m_inside, TFolderId{status.st_dev, status.st_ino}) != m_inside.end())
            return false;
        if (m_bounds.fileSystems.empty() ||
            std::ranges::find(m_bounds.fileSystems, status.st_dev) != m_bounds.fileSystems.end())
            return true;
        // On another file system: only on the way to a folder that must be reached.
        const std::string path = m_prefix.substr(0, m_prefix.size() - 1);
        return std::ranges::any_of(m_bounds.throughFolders, [&path](const std::string& through) {
            return through == path || (through.starts_with(path) && through[path.size()] == '/');
        });
    }

    void countFailure(bool top, int error) {
        if (top)
            throw EInOutError::FromErrno(error);
        ++m_tree.unreadFolders;
    }

    const TFileMask m_mask;
    const TWalkWatch& m_watch;
    const TWalkBounds& m_bounds;
    TTreeFiles& m_tree;
    std::string m_prefix;
    std::vector<TFolderId> m_inside;
};

} // namespace

TTreeFiles WalkFiles(const std::string& top, const std::string& mask, const TWalkWatch& watch,
                     const TWalkBounds& bounds) {
    TTreeFiles tree;
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError::FromErrno(errno);
    TWalker(mask, watch, bounds, tree).Walk(fd, true);
    return tree;
}

} // namespace sumbrook
