// Pieces the widget tests share: folders filled with entries of every kind, the current folder
// kept across a test, and work run as an unprivileged user.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sumbrook::test {

// Puts the process back into the folder it was in when made.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper();
    ~CurrentFolderKeeper();
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    std::string m_folder;
};

// Removes a file or an empty folder at the end of the scope. The temporary folder cannot remove
// names that are not valid UTF-8 itself, so tests that make such names remove them with this.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::string path)
        : m_path(std::move(path)) {}
    ~RemovedAtEnd();
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::string m_path;
};

void MakeFolder(const std::string& path, unsigned mode = 0755);
void MakeFifo(const std::string& path);
void MakeSocket(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& path);
void ChangeMode(const std::string& path, unsigned mode);

// Runs work in a forked child that has dropped to user and group 65534 (no supplementary
// groups) and returns what work returned, or -1 when the child could not drop or died. Only
// the child sees what work changes.
int RunAsNobody(const std::function<int()>& work);

// The process's current folder.
std::string CurrentFolderPath();

} // namespace sumbrook::test
