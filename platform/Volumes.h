// The mounted volumes the drive box offers, and which of them holds a folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sumbrook {

// The root paths of the mounted volumes that are valid, ready folders, sorted by their bytes;
// "/" is always among them and so always first.
std::vector<std::string> MountedVolumeRoots();

// Where the drive box and the folder list take the volume roots from; tests give their own.
using TVolumeSource = std::function<std::vector<std::string>()>;

// The root among roots that holds folder: the longest one that is folder itself or a leading
// run of its path components; "/" when none does.
std::string VolumeRootOf(const std::string& folder, const std::vector<std::string>& roots);

} // namespace sumbrook
