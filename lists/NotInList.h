// The files of a tree that a checksum list does not name, looked for on a thread of their own
// while the verification checks the list's entries: the search reads the list's names, walks
// the tree they lie in (TListedPaths::Top) by the file list's rules, and keeps every file no
// entry names, the list itself left out. The checks' own thread, which keeps the digests fed,
// pays nothing for it.
//
// The walk stays on the file systems the entries' folders are on (the folders on the way to
// them aside), never enters a file system the kernel makes up (proc, sysfs, ...), and passes
// over a folder it is already inside. When the tree would be the whole system ("/") or a
// user's home folder itself (the process's HOME, /root, or a folder directly in /home), only
// the folders that hold entries are looked through, each with its subfolders; that top
// folder's own files, where entries lie there too, without its subfolders.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace sumbrook {

struct TNotInList {
    std::vector<std::string> shown; // each as the list would name it, in the walk's order
    bool walked = false;            // the list named files, and their tree was looked through
    int unreadFolders = 0;          // folders of the tree that could not be read
    bool stopped = false;
    bool onlyNamedFolders = false; // only the folders the entries lie in were looked through
};

class TNotInListSearch {
public:
    using TStopAsked = std::function<bool()>;
    using TFound = std::function<void(std::size_t files)>;
    using TNarrowed = std::function<void()>;

    // Starts the search for the list at listPath. stopAsked is asked between folders, from the
    // search's thread, as found is told the files found so far; narrowed is told, before the
    // walk, when it will look only through the folders the entries lie in.
    TNotInListSearch(std::string listPath, TStopAsked stopAsked, TFound found,
                     TNarrowed narrowed = {});
    // A search still going is asked to stop, and waited for.
    ~TNotInListSearch();
    TNotInListSearch(const TNotInListSearch&) = delete;
    TNotInListSearch& operator=(const TNotInListSearch&) = delete;

    // Waits for the search's end, once. Throws what it threw: EInOutError when the list could
    // not be read.
    TNotInList Wait();

private:
    TNotInList search() const;

    const std::string m_listPath;
    const TStopAsked m_stopAsked;
    const TFound m_found;
    const TNarrowed m_narrowed;
    std::atomic<bool> m_abandoned = false;
    std::future<TNotInList> m_result; // last: the search ends before the rest goes
};

} // namespace sumbrook
