// The files of a whole folder tree by the file list's rules: in every folder below the top, the
// files the file list would show there (visible regular files and links to them, names matching
// the mask). Hidden folders and links to folders are not walked, so a link cannot make a loop,
// and a folder the walk is already inside (the same device and inode: a bind mount of a folder
// within itself, a network or FUSE folder that repeats itself) is passed over, so nothing else
// can either. The order is fixed: in each folder its files by name, then its subfolders by name,
// each subfolder's tree whole before the next.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sumbrook {

struct TTreeFiles {
    std::vector<std::string> names; // below the top folder: "2024/June/DSC_0001.NEF"
    int unreadFolders = 0;          // subfolders that could not be opened or read whole
    bool stopped = false;           // the watch asked to stop
};

// Told how many files have been found after each folder; false stops the walk there.
using TWalkWatch = std::function<bool(std::size_t found)>;

// Where a walk may go below its top folder. By default it goes everywhere the rules allow.
struct TWalkBounds {
    // When not empty: folders on other file systems (st_dev) are not entered, except those
    // that lead to a folder of throughFolders.
    std::vector<dev_t> fileSystems;
    // Folders below the top ("2024/June") whose way down is walked whatever its file systems.
    std::vector<std::string> throughFolders;
    // File systems with no stored files (proc, sysfs, devtmpfs, ...; OnPseudoFileSystem) are
    // never entered, the top's included: a top on one gives no files.
    bool realFileSystemsOnly = false;
    // False: the top's own files only.
    bool subfolders = true;
};

// Walks the tree below top through descriptors of its folders, so a deep tree costs no longer
// paths, and asks the file system about an entry only when the folder's listing does not say
// what it is (links, file systems that leave the type unknown). A subfolder that cannot be read
// is counted and passed over; throws EInOutError when top itself cannot be read.
TTreeFiles WalkFiles(const std::string& top, const std::string& mask = "*.*",
                     const TWalkWatch& watch = {}, const TWalkBounds& bounds = {});

} // namespace sumbrook
