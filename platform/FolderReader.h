// Reading a folder straight from the file system, so a listing is complete when the call
// returns and a folder that cannot be read fails at once.
#pragma once

#include <string>
#include <vector>

namespace sumbrook {

enum class TEntryKind { File, Folder, Other };

struct TFolderEntry {
    std::string name; // the name's bytes as the file system holds them
    TEntryKind kind;
};

// The folder's absolute path with every symbolic link, "." and ".." resolved; no trailing "/"
// except for the root. Throws EInOutError when the path does not exist or cannot be reached;
// whether it is a folder is left to the reading.
std::string CanonicalFolder(const std::string& path);

// The entries of a folder that are not hidden (their names do not start with "."), in the order
// the file system gives them. Symbolic links count as what they point to; a link that points
// nowhere, and anything else that is neither a regular file nor a folder, is Other. Throws
// EInOutError when the folder cannot be read.
std::vector<TFolderEntry> ReadFolder(const std::string& folder);

// Whether the folder open as fd lies on a file system the kernel makes up rather than stores
// (proc, sysfs, devtmpfs, cgroup, debugfs and their kind): no user's files are there, and
// reading it may never end. tmpfs holds real files (/tmp) and is none of them.
bool OnPseudoFileSystem(int fd);

// The process's current folder, empty when it cannot be told (it was removed, say).
std::string CurrentFolder();

// The path of an entry of folder: folder + "/" + name, or "/" + name in the root.
std::string EntryPath(const std::string& folder, const std::string& name);

} // namespace sumbrook
