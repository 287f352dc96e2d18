#include "NotInList.h"

#include "FileTree.h"
#include "ListFormat.h"
#include "ListedPaths.h"
#include "digest/FileDigest.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/TextFileReader.h"

#include <algorithm>
#include <fcntl.h>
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

} // namespace

TNotInListSearch::TNotInListSearch(std::string listPath, TStopAsked stopAsked, TFound found)
    : m_listPath(std::move(listPath))
    , m_stopAsked(std::move(stopAsked))
    , m_found(std::move(found)) {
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
    TTreeFiles tree;
    try {
        tree = WalkFiles(top, "*.*", [this](std::size_t files) {
            m_found(files);
            return !m_abandoned && !m_stopAsked();
        });
    } catch (const EInOutError&) {
        // The tree is gone, or closed to this user: none of its files can be told.
        tree.unreadFolders = 1;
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
