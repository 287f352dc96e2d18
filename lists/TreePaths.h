// Paths within folder trees, worked out from their text alone: the way from one folder to
// another, the deepest folder two folders share, and whether a folder holds a path. The folders
// given are absolute with every link resolved (CanonicalFolder), so their text says where they
// are; "/" is the root, and no other folder ends in "/".
#pragma once

#include <string>

namespace sumbrook {

// The folder to as seen from the folder from: "" for the same folder, "2024/June" below it,
// "../Photos" beside it, ".." above it.
std::string RelativeFolder(const std::string& from, const std::string& to);

// name below the relative folder prefix: prefix + "/" + name, or name alone for "".
std::string JoinRelative(const std::string& prefix, const std::string& name);

// The deepest folder that holds both folders ("/" when they share nothing else).
std::string CommonFolder(const std::string& a, const std::string& b);

// Whether path is the folder itself or lies anywhere below it.
bool FolderHolds(const std::string& folder, const std::string& path);

// An absolute path with its ".", ".." and repeated "/" resolved in its text, no "/" at the end
// except for the root: for a folder that no longer exists, whose links cannot be followed.
std::string LexicalPath(const std::string& path);

} // namespace sumbrook
