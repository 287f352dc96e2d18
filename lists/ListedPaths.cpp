/*
 * Gathers the absolute paths of the files a list names. Each name is split into its folder and
 * base name; the folder is resolved once and cached, and the base is appended to it. Each newly
 * resolved folder also narrows m_common, which Top and Shown read, so their answers are final only
 * once every entry has been added.
 */
#include "ListedPaths.h"

#include "TreePaths.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"

#include <algorithm>

namespace sumbrook {

TListedPaths::TListedPaths(std::string listFolder)
    : m_listFolder(std::move(listFolder)) {}

const std::string& TListedPaths::resolved(const std::string& folder) {
    const auto known = m_folders.find(folder);
    if (known != m_folders.end())
        return known->second;
    std::string canonical;
    try {
        canonical = CanonicalFolder(folder);
    } catch (const EInOutError&) {
        // Moved or removed: its files are missing, and a walk there finds nothing.
        canonical = LexicalPath(folder);
    }
    // The first folder seeds the common folder; each later, uncached one narrows it.
    m_common = m_common ? CommonFolder(*m_common, canonical) : canonical;
    return m_folders.emplace(folder, std::move(canonical)).first->second;
}

bool TListedPaths::split(const std::string& name, std::string& folder, std::string& base) const {
    const std::size_t slash = name.rfind('/');
    base = slash == std::string::npos ? name : name.substr(slash + 1);
    // For example, "a/" gives an empty base and "x/.." gives "..", so both are refused.
    if (base.empty() || base == "." || base == "..")
        return false;
    // The base is not empty here, so name has at least one byte. For "/f" the slash is at 0, which
    // makes the folder "/".
    if (name.front() == '/')
        folder = slash == 0 ? "/" : name.substr(0, slash);
    else if (slash == std::string::npos)
        folder = m_listFolder;
    else
        folder = EntryPath(m_listFolder, name.substr(0, slash));
    return true;
}

void TListedPaths::Add(const std::string& name) {
    std::string folder, base;
    if (!split(name, folder, base))
        return;
    m_anyAbsolute = m_anyAbsolute || name.front() == '/';
    m_paths.insert(EntryPath(resolved(folder), base));
}

std::string TListedPaths::Top() const {
    if (!m_common)
        return {};
    // For relative names the list's folder wins even when the common folder lies deeper, so
    // entries are shown as the list names them.
    if (!m_anyAbsolute && FolderHolds(m_listFolder, *m_common))
        return m_listFolder;
    return *m_common;
}

std::vector<std::string> TListedPaths::Folders() const {
    std::vector<std::string> folders;
    folders.reserve(m_folders.size());
    for (const auto& [given, canonical] : m_folders)
        folders.push_back(canonical);
    // Different given folders can resolve to one canonical folder, so duplicates are dropped after
    // sorting.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

std::string TListedPaths::Shown(const std::string& path) const {
    if (m_anyAbsolute)
        return EntryPath(Top(), path);
    return JoinRelative(RelativeFolder(m_listFolder, Top()), path);
}

} // namespace sumbrook
