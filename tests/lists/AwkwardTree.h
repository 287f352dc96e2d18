// A folder of files whose names trip up list writers and readers: spaces at both ends, a leading
// "#" or "*", a backslash, LF, CR, Ctrl-Z, bytes that are not UTF-8, a 255-byte name, a name that
// begins another, an empty file and a file in a subfolder. And a tree of folders around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sumbrook::test {

struct TAwkwardFile {
    std::string name;     // relative to the tree's top folder
    std::string contents; // no two files share contents, so no two share a digest
};

inline const std::string LfName = "new\nline";
inline const std::string CrName = "car\rriage";
inline const std::string BackslashName = "back\\slash";

// The tree's files in a fixed order; "sub/file.txt" is the one in a subfolder.
const std::vector<TAwkwardFile>& AwkwardFiles();
// Makes the files, and the subfolder, in folder.
void MakeAwkwardTree(const std::string& folder);

// A tree for the runs over subfolders: the awkward files at its top, nested folders (one with a
// line break in its name, one with bytes that are not UTF-8, one empty), hidden files and
// folders, a link to a regular file, links to folders (one that makes a loop), a link that
// leads nowhere and a FIFO. FolderFiles() are its files a walk takes, as find names them.
void MakeAwkwardFolders(const std::string& folder);
const std::vector<TAwkwardFile>& FolderFiles();

// The files below folder by the file list's rules, as find names them (relative to folder,
// sorted): regular files and links to regular files, nothing hidden and nothing below a
// hidden folder, links to folders not followed.
std::vector<std::string> FoundByFind(const std::string& folder);

// The name as GNU md5sum writes it in its escaped form: "\\" for a backslash, "\n" for LF, "\r"
// for CR.
std::string GnuEscaped(std::string_view name);
// The lower-case digest GNU md5sum gives the file's contents, read on its standard input, so that
// no name is escaped in what it prints.
std::string Md5sumOfContents(const std::string& path);

} // namespace sumbrook::test
