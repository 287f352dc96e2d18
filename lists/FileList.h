// The files a folder offers for a list, by the file list's rules: its visible regular files and
// links to them whose names match the mask, in name order, under the folder's absolute path. The
// window's file list shows these and the headless page selects from them, so a run sees the same
// files from either.
#pragma once

#include <string>
#include <vector>

namespace sumbrook {

struct TFileListing {
    std::string folder;             // absolute, every link resolved
    std::vector<std::string> names; // bytes as the file system holds them
};

// Throws EInOutError when the folder cannot be reached or read.
TFileListing ListFiles(const std::string& folder, const std::string& mask = "*.*");

} // namespace sumbrook
