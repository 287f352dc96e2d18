#include "FileTree.h"

#include "platform/FileMask.h"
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

class TWalker {
public:
    TWalker(const std::string& mask, const TWalkWatch& watch, TTreeFiles& tree)
        : m_mask(mask)
        , m_watch(watch)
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
        // Names are sorted before they are joined to the prefix: most are short enough to be
        // kept without an allocation of their own, and they compare without the shared part.
        std::vector<std::string> files;
        std::vector<std::string> folders;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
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
            // A folder swapped for a link since it was listed is not followed either.
            const int child =
                ::openat(folder, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ++m_tree.unreadFolders;
                continue;
            }
            const std::size_t length = m_prefix.size();
            m_prefix.append(*name).append("/");
            const bool going = Walk(child, false);
            m_prefix.resize(length);
            if (!going)
                return false;
        }
        return true;
    }

private:
    void countFailure(bool top, int error) {
        if (top)
            throw EInOutError::FromErrno(error);
        ++m_tree.unreadFolders;
    }

    const TFileMask m_mask;
    const TWalkWatch& m_watch;
    TTreeFiles& m_tree;
    std::string m_prefix;
};

} // namespace

TTreeFiles WalkFiles(const std::string& top, const std::string& mask, const TWalkWatch& watch) {
    TTreeFiles tree;
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError::FromErrno(errno);
    TWalker(mask, watch, tree).Walk(fd, true);
    return tree;
}

} // namespace sumbrook
