#include "NotInList.h"

#include "FileTree.h"
#include "ListFormat.h"
#include "ListedPaths.h"
#include "TreePaths.h"
#include "digest/FileDigest.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/TextFileReader.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>

namespace sumbrook {

namespace {

// The name the verification looks an entry's file up by: as listed, or, for a relative name
// with "\" that names nothing beside the list, the name with "/" for each "\" where that names
// something (a list written on Windows).
std::string lookedUpName(const std::string& name, const std::string& listPrefix) {
    if (name.front() == '/' || name.find('\\') == std::string::npos ||
        FileKindAt(AT_FDCWD, listPrefix + name).kind != TFileKind::Missing)
        return name;
    std::string slashed = name;
    std::ranges::replace(slashed, '\\', '/');
    return FileKindAt(AT_FDCWD, listPrefix + slashed).kind != TFileKind::Missing ? slashed : name;
}

// Whether folder is the whole system or a user's home folder itself: too wide a tree to look
// through whole for the few entries a list holds there.
bool isWideFolder(const std::string& folder) {
    if (folder == "/")
        return true;
    std::vector<std::string> homes{"/root"};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        homes.emplace_back(home);
    try {
        for (const TFolderEntry& entry : ReadFolder("/home"))
            if (entry.kind == TEntryKind::Folder)
                homes.push_back(EntryPath("/home", entry.name));
    } catch (const EInOutError&) {
        // No /home here.
    }
    return std::ranges::any_of(homes, [&folder](const std::string& home) {
        try {
            return CanonicalFolder(home) == folder;
        } catch (const EInOutError&) {
            return false;
        }
    });
}

// The file systems the entries' folders are on; the top's own when none of them is there.
std::vector<dev_t> fileSystemsOf(const std::vector<std::string>& folders, const std::string& top) {
    std::vector<dev_t> systems;
    struct stat status {};
    for (const std::string& folder : folders)
        if (::stat(folder.c_str(), &status) == 0 &&
            std::ranges::find(systems, status.st_dev) == systems.end())
            systems.push_back(status.st_dev);
    if (systems.empty() && ::stat(top.c_str(), &status) == 0)
        systems.push_back(status.st_dev);
    return systems;
}

// For each folder a walk starts from, the entries' folders below it (relative to it), whose
// way down it walks whatever file systems that crosses. Each folder goes to the nearest start
// that holds it.
std::map<std::string, std::vector<std::string>>
throughFoldersOf(const std::vector<std::string>& starts, const std::vector<std::string>& folders) {
    std::map<std::string, std::vector<std::string>> through;
    for (const std::string& start : starts)
        through[start];
    for (const std::string& folder : folders) {
        for (std::string above = folder; above != "/";) {
            above = SplitPath(above).folder;
            const auto held = through.find(above);
            if (held != through.end()) {
                held->second.push_back(RelativeFolder(above, folder));
                break;
            }
        }
    }
    return through;
}

// The folders a narrowed walk starts from: each entry's folder that no other one holds, in
// byte order. The wide top itself gives its own files only, and holds none of the others.
std::vector<std::string> startFolders(const std::string& top,
                                      const std::vector<std::string>& folders) {
    std::set<std::string> starts;
    for (const std::string& folder : folders) {
        if (folder == top) {
            starts.insert(folder);
            continue;
        }
        bool held = false;
        for (std::string above = folder; !held && above != top && above != "/";) {
            above = SplitPath(above).folder;
            held = above != top && starts.contains(above);
        }
        if (!held)
            starts.insert(folder);
    }
    return {starts.begin(), starts.end()};
}

} // namespace

TNotInListSearch::TNotInListSearch(std::string listPath, TStopAsked stopAsked, TFound found,
                                   TNarrowed narrowed)
    : m_listPath(std::move(listPath))
    , m_stopAsked(std::move(stopAsked))
    , m_found(std::move(found))
    , m_narrowed(std::move(narrowed)) {
    // Without a thread to be had, the search runs when it is waited for.
    m_result = std::async(std::launch::async | std::launch::deferred, [this] { return search(); });
}

TNotInListSearch::~TNotInListSearch() {
    m_abandoned = true;
}

TNotInList TNotInListSearch::Wait() {
    return m_result.get();
}

TNotInList TNotInListSearch::search() const {
    const TPathParts parts = SplitPath(m_listPath);
    const std::string listFolder = CanonicalFolder(parts.folder);
    const std::string listFile = EntryPath(listFolder, parts.name);
    const std::string listPrefix = m_listPath.substr(0, m_listPath.rfind('/') + 1);

    // The names are read as the verification reads them.
    TListedPaths listed(listFolder);
    TTextFileReader list(m_listPath);
    TListParser parser;
    for (std::string line; list.ReadLine(line);) {
        if (m_abandoned)
            return {};
        const TListLine parsed = parser.Parse(line);
        if (parsed.kind == TListLine::TKind::Entry && !list.LineIsMalformed() &&
            !list.LineWasCut() && CanNameFile(parsed.entry.name))
            listed.Add(lookedUpName(parsed.entry.name, listPrefix));
    }
    list.Close();

    TNotInList found;
    if (listed.Empty())
        return found;
    found.walked = true;
    const std::string top = listed.Top();
    const std::vector<std::string> folders = listed.Folders();
    found.onlyNamedFolders = isWideFolder(top);
    if (found.onlyNamedFolders && m_narrowed)
        m_narrowed();
    const std::vector<std::string> starts =
        found.onlyNamedFolders ? startFolders(top, folders) : std::vector<std::string>{top};
    TWalkBounds bounds;
    bounds.realFileSystemsOnly = true;
    bounds.fileSystems = fileSystemsOf(folders, top);
    const std::map<std::string, std::vector<std::string>> through =
        throughFoldersOf(starts, folders);

    TTreeFiles tree;
    for (const std::string& start : starts) {
        if (tree.stopped)
            break;
        // A folder of entries that is gone holds no files to tell.
        struct stat status {};
        if (found.onlyNamedFolders && ::stat(start.c_str(), &status) != 0 && errno == ENOENT)
            continue;
        TWalkBounds startBounds = bounds;
        startBounds.throughFolders = through.at(start);
        startBounds.subfolders = start != top || !found.onlyNamedFolders;
        const std::string prefix = RelativeFolder(top, start);
        try {
            TTreeFiles part = WalkFiles(
                start, "*.*",
                [this, before = tree.names.size()](std::size_t files) {
                    m_found(before + files);
                    return !m_abandoned && !m_stopAsked();
                },
                startBounds);
            for (std::string& name : part.names)
                tree.names.push_back(JoinRelative(prefix, name));
            tree.unreadFolders += part.unreadFolders;
            tree.stopped = part.stopped;
        } catch (const EInOutError&) {
            // Gone, or closed to this user: none of its files can be told.
            ++tree.unreadFolders;
        }
    }
    found.unreadFolders = tree.unreadFolders;
    found.stopped = tree.stopped;
    for (const std::string& name : tree.names) {
        const std::string path = EntryPath(top, name);
        if (path != listFile && !listed.Holds(path))
            found.shown.push_back(DisplayPath(ShownName(listed.Shown(name))));
    }
    return found;
}

} // namespace sumbrook
