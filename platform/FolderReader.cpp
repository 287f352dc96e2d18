#include "FolderReader.h"

#include "InOutError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sumbrook {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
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

// statfs's f_type of the file systems with no stored files.
// clang-format off
constexpr std::array<unsigned long, 18> PseudoTypes{
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x1cd1,     // devpts
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x73636673, // securityfs
    0x6165676c, // pstore
    0xcafe4a11, // bpf
    0x62656570, // configfs
    0x65735543, // fusectl
    0x958458f6, // hugetlbfs
    0x19800202, // mqueue
    0x42494e4d, // binfmt_misc
    0x0187,     // autofs
    0xde5e81e4, // efivarfs
    0xf97cff8c, // selinuxfs
};
// clang-format on
constexpr unsigned long TmpfsType = 0x01021994;

// The type /proc/self/mountinfo names for the mount of the device: "devtmpfs", say; empty when
// it cannot be told.
std::string mountTypeOf(dev_t device) {
    const std::unique_ptr<FILE, FileCloser> table(std::fopen("/proc/self/mountinfo", "re"));
    if (!table)
        return {};
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // getline grows the line's buffer as it needs; the holder frees it once.
    struct TLine {
        char* text = nullptr;
        std::size_t capacity = 0;
        ~TLine() { std::free(text); }
    } line;
    // "36 35 98:0 /root /mnt rw,noatime master:1 - ext3 /dev/root rw": the third field is the
    // device, the one after " - " the type.
    while (::getline(&line.text, &line.capacity, table.get()) > 0) {
        const std::string_view text(line.text);
        const std::size_t first = text.find(' ');
        const std::size_t second = text.find(' ', first + 1);
        const std::size_t third = text.find(' ', second + 1);
        const std::size_t dash = text.find(" - ");
        if (third == std::string_view::npos || dash == std::string_view::npos ||
            text.substr(second + 1, third - second - 1) != wanted)
            continue;
        const std::string_view rest = text.substr(dash + 3);
        return std::string(rest.substr(0, rest.find(' ')));
    }
    return {};
}

} // namespace

bool OnPseudoFileSystem(int fd) {
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0)
        return false;
    const auto type = static_cast<unsigned long>(system.f_type);
    if (std::ranges::find(PseudoTypes, type) != PseudoTypes.end())
        return true;
    // devtmpfs tells itself apart from tmpfs only in the mount table.
    struct stat status {};
    return type == TmpfsType && ::fstat(fd, &status) == 0 &&
           mountTypeOf(status.st_dev) == "devtmpfs";
}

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
