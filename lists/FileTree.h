// The files of a whole folder tree by the file list's rules: in every folder below the top, the
// files the file list would show there (visible regular files and links to them, names matching
// the mask). Hidden folders and links to folders are not walked, so a link cannot make a loop.
// The order is fixed: in each folder its files by name, then its subfolders by name, each
// subfolder's tree whole before the next.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sumbrook {

struct TTreeFiles {
    std::vector<std::string> names; // below the top folder: "2024/June/DSC_0001.NEF"
    int unreadFolders = 0;          // subfolders that could not be opened or read whole
    bool stopped = false;           // the watch asked to stop
};

// Told how many files have been found after each folder; false stops the walk there.
using TWalkWatch = std::function<bool(std::size_t found)>;

// Walks the tree below top through descriptors of its folders, so a deep tree costs no longer
// paths, and asks the file system about an entry only when the folder's listing does not say
// what it is (links, file systems that leave the type unknown). A subfolder that cannot be read
// is counted and passed over; throws EInOutError when top itself cannot be read.
TTreeFiles WalkFiles(const std::string& top, const std::string& mask = "*.*",
                     const TWalkWatch& watch = {});

} // namespace sumbrook
