#include "Volumes.h"

#include <QStorageInfo>
#include <algorithm>
#include <sys/stat.h>

namespace sumbrook {

namespace {

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True when root is folder or one of its ancestors, compared component by component.
bool holds(const std::string& root, const std::string& folder) {
    if (root == "/")
        return !folder.empty() && folder.front() == '/';
    return folder.starts_with(root) && (folder.size() == root.size() || folder[root.size()] == '/');
}

} // namespace

std::vector<std::string> MountedVolumeRoots() {
    std::vector<std::string> roots{"/"};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        // Files mounted over files (a container's /etc/hosts) are no volumes to browse.
        std::string root = volume.rootPath().toStdString();
        if (isFolder(root))
            roots.push_back(std::move(root));
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

std::string VolumeRootOf(const std::string& folder, const std::vector<std::string>& roots) {
    std::string best = "/";
    for (const std::string& root : roots) {
        if (root.size() > best.size() && holds(root, folder))
            best = root;
    }
    return best;
}

} // namespace sumbrook
