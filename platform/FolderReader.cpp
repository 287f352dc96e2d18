#include "FolderReader.h"

#include "InOutError.h"

#include <cerrno>
#include <cstdlib>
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
struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

TEntryKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return TEntryKind::File;
    if (S_ISDIR(mode))
        return TEntryKind::Folder;
    return TEntryKind::Other;
}

// The entry type readdir reports, asking the file system only for links and unknown types.
TEntryKind kindOf(DIR* dir, const dirent& entry) {
    switch (entry.d_type) {
    case DT_REG:
        return TEntryKind::File;
    case DT_DIR:
        return TEntryKind::Folder;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat status {};
        if (::fstatat(::dirfd(dir), entry.d_name, &status, 0) != 0)
            return TEntryKind::Other;
        return kindOfMode(status.st_mode);
    }
    default:
        return TEntryKind::Other;
    }
}

} // namespace

std::string CanonicalFolder(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved)
        throw EInOutError::FromErrno(errno);
    return resolved.get();
}

std::vector<TFolderEntry> ReadFolder(const std::string& folder) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        throw EInOutError::FromErrno(errno);
    std::vector<TFolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw EInOutError::FromErrno(errno);
            return entries;
        }
        if (entry->d_name[0] == '.')
            continue;
        entries.push_back({entry->d_name, kindOf(dir.get(), *entry)});
    }
}

std::string CurrentFolder() {
    const std::unique_ptr<char, FreeDeleter> folder(::getcwd(nullptr, 0));
    return folder ? std::string(folder.get()) : std::string();
}

std::string EntryPath(const std::string& folder, const std::string& name) {
    return (folder == "/" ? folder : folder + "/") + name;
}

} // namespace sumbrook
