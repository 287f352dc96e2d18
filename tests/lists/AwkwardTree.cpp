/*
 * Builds folders of files with awkward names on disk and gives the GNU tools' view of them for
 * tests to compare against. AwkwardFiles and filesBelow are fixed tables made once.
 * MakeAwkwardTree writes the first table, and MakeAwkwardFolders calls it before adding nested
 * folders, hidden entries, links and a FIFO. FolderFiles states what a walk should take from that
 * tree, while FoundByFind asks find for the same set. GnuEscaped and Md5sumOfContents reproduce
 * md5sum's name escaping and digest.
 */
#include "AwkwardTree.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook::test {

// The long name is 251 letters plus ".txt", 255 bytes in all. "data" is the beginning of
// "data.bak". "sub/file.txt" needs its subfolder made before it is written.
const std::vector<TAwkwardFile>& AwkwardFiles() {
    static const std::vector<TAwkwardFile> files = {
        {" spaced ", "spaces"},
        {"#hash", "hash"},
        {"*star", "star"},
        {BackslashName, "backslash"},
        {LfName, "line feed"},
        {CrName, "carriage return"},
        {"ctrl\x1Az", "control z"},
        {"bad\xFF\xFE", "not UTF-8"},
        {std::string(251, 'L') + ".txt", "long"},
        {"data", "d"},
        {"data.bak", "backup"},
        {"empty", ""},
        {"sub/file.txt", "in a subfolder"},
    };
    return files;
}

void MakeAwkwardTree(const std::string& folder) {
    // mkdir fails if "sub" already exists, so a folder can take the tree only once.
    if (::mkdir((folder + "/sub").c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + folder + "/sub");
    for (const TAwkwardFile& file : AwkwardFiles())
        WriteFile(folder + "/" + file.name, file.contents);
}

namespace {

// The regular files MakeAwkwardFolders adds below the awkward tree's top.
const std::vector<TAwkwardFile>& filesBelow() {
    static const std::vector<TAwkwardFile> files = {
        {"2024/June/DSC_0001.NEF", "first picture"},
        {"2024/June/DSC_0002.NEF", "second picture"},
        {"2024/May/a b.jpg", "in May"},
        {"2024/top.txt", "in 2024"},
        {"line\nbreak/inside", "below a line break"},
        {"odd \xFF dir/x,y", "below bytes that are not UTF-8"},
    };
    return files;
}

} // namespace

const std::vector<TAwkwardFile>& FolderFiles() {
    // Made once. The link's contents are those of its target, the first picture.
    static const std::vector<TAwkwardFile> files = [] {
        std::vector<TAwkwardFile> all = AwkwardFiles();
        all.insert(all.end(), filesBelow().begin(), filesBelow().end());
        // A link to a regular file is one of the files.
        all.push_back({"2024/link.NEF", filesBelow().front().contents});
        return all;
    }();
    return files;
}

void MakeAwkwardFolders(const std::string& folder) {
    MakeAwkwardTree(folder);
    // Parents are listed before their children, because mkdir does not make missing parents.
    // "empty folder" never gets a file.
    for (const char* name : {"/2024", "/2024/June", "/2024/May", "/line\nbreak", "/odd \xFF dir",
                             "/empty folder", "/.hidden folder", "/2024/.thumbs"})
        if (::mkdir((folder + name).c_str(), 0755) != 0)
            throw std::runtime_error("cannot make " + folder + name);
    for (const TAwkwardFile& file : filesBelow())
        WriteFile(folder + "/" + file.name, file.contents);
    WriteFile(folder + "/.hidden", "hidden");
    WriteFile(folder + "/.hidden folder/kept", "in a hidden folder");
    WriteFile(folder + "/2024/.thumbs/t.jpg", "a thumbnail");
    // Link targets are relative to the link's own folder. ".." from /2024 leads back to the top,
    // so a walk that followed it would loop. "../../2024" from /2024/June leads to /2024.
    const std::pair<const char*, const char*> links[] = {
        {"June/DSC_0001.NEF", "/2024/link.NEF"}, // to a regular file
        {"..", "/2024/loop"},                    // to a folder holding it
        {"../../2024", "/2024/June/up"},         // to another folder of the tree
        {"nowhere", "/dangling"},
    };
    for (const auto& [target, name] : links)
        if (::symlink(target, (folder + name).c_str()) != 0)
            throw std::runtime_error(std::string("cannot link ") + name);
    // The FIFO is left out of FolderFiles, and opening it for reading could block.
    if (::mkfifo((folder + "/2024/pipe").c_str(), 0644) != 0)
        throw std::runtime_error("cannot make the FIFO");
}

std::vector<std::string> FoundByFind(const std::string& folder) {
    // -mindepth 1 skips the folder itself. Dot names are pruned, so hidden folders are never
    // entered. A link is printed only when its target is a regular file, and links to folders are
    // not followed. The output is NUL-separated because names hold line breaks.
    const CommandResult found = RunCommand(
        {"find", folder,  "-mindepth", "1",  "(",     "-name", ".*",     "-prune", ")", "-o",
         "(",    "-type", "f",         "-o", "-type", "l",     "-xtype", "f",      ")", "-print0"});
    std::vector<std::string> names;
    // Each record is folder + "/" + the relative name, so folder.size() + 1 bytes are cut from its
    // front. For folder "/t" and the record "/t/a\0", end is 4 and the name is substr(3, 1), "a".
    for (std::size_t start = 0; start < found.out.size();) {
        const std::size_t end = found.out.find('\0', start);
        names.push_back(
            found.out.substr(start + folder.size() + 1, end - start - folder.size() - 1));
        start = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Only backslash, LF and CR are escaped; Ctrl-Z and non-UTF-8 bytes pass through as they are.
std::string GnuEscaped(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

std::string Md5sumOfContents(const std::string& path) {
    // The path is handed to sh as $1 ("sh" fills $0), so its quotes and spaces are never parsed as
    // script. The first 32 characters of the output are the digest.
    const CommandResult result = RunCommand({"sh", "-c", "md5sum < \"$1\"", "sh", path});
    if (result.exitCode != 0 || result.out.size() < 32)
        throw std::runtime_error("md5sum failed on " + path + ": " + result.err);
    return result.out.substr(0, 32);
}

} // namespace sumbrook::test
