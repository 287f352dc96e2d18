// The files a checksum list names, gathered as its entries are read, so that a walk of the tree
// they lie in can tell at once which files no entry names. Each is kept as its absolute path
// with its folder's links resolved, the form the walk's paths take, and compared byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sumbrook {

class TListedPaths {
public:
    // listFolder: the list's own folder, absolute with every link resolved; relative names lie
    // below it.
    explicit TListedPaths(std::string listFolder);

    // Adds the file a name of the list stands for, absolute or relative to the list's folder.
    // A name that cannot be a file's ("", ending in "/", "." or "..") adds nothing.
    void Add(const std::string& name);
    // Whether an entry names the file at path (absolute, its folder's links resolved).
    bool Holds(const std::string& path) const { return m_paths.contains(path); }
    bool Empty() const { return m_paths.empty(); }

    // The folder the entries lie in: for a list of relative names only, its own folder when
    // that holds them all; else the deepest folder that holds every entry. Empty while no
    // entry was added.
    std::string Top() const;
    // The folders the entries lie in, each once, in byte order: absolute, their links resolved
    // where they exist.
    std::vector<std::string> Folders() const;
    // How a file at path below Top() is shown, as the list would name it: relative to the list's
    // folder for a list of relative names only, else absolute. path is relative to Top().
    std::string Shown(const std::string& path) const;

private:
    // The folder, with its links resolved where it exists, else in its text alone; remembered,
    // as a list's entries share few folders.
    const std::string& resolved(const std::string& folder);
    // The folder a name lies in, as its text gives it (absolute), and the file's name there;
    // false for a name that cannot be a file's.
    bool split(const std::string& name, std::string& folder, std::string& base) const;

    std::string m_listFolder;
    std::unordered_map<std::string, std::string> m_folders;
    std::unordered_set<std::string> m_paths;
    std::optional<std::string> m_common; // the deepest folder holding every entry so far
    bool m_anyAbsolute = false;
};

} // namespace sumbrook
