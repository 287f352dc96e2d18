// The files of a tree that a checksum list does not name, looked for on a thread of their own
// while the verification checks the list's entries: the search reads the list's names, walks
// the tree they lie in (TListedPaths::Top) by the file list's rules, and keeps every file no
// entry names, the list itself left out. The checks' own thread, which keeps the digests fed,
// pays nothing for it.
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
};

class TNotInListSearch {
public:
    using TStopAsked = std::function<bool()>;
    using TFound = std::function<void(std::size_t files)>;

    // Starts the search for the list at listPath. stopAsked is asked between folders, from the
    // search's thread, as found is told the files found so far.
    TNotInListSearch(std::string listPath, TStopAsked stopAsked, TFound found);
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
    std::atomic<bool> m_abandoned = false;
    std::future<TNotInList> m_result; // last: the search ends before the rest goes
};

} // namespace sumbrook
