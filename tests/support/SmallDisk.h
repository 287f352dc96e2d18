// A small disk for tests of writes that meet a full file system: a tmpfs of a given size mounted
// at a folder inside a mount namespace that only a forked child sees, and the means to fill it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sumbrook::test {

struct SmallDiskRun {
    // False when this machine gives no mount namespace or no tmpfs (a fresh chroot may not);
    // the caller then skips with GTEST_SKIP.
    bool mounted = false;
    // What work returned. When work threw or the child did not end normally, a note of that
    // follows, so a caller comparing it with what it expects sees the failure.
    std::string result;
};

// Runs work in a forked child that has a tmpfs of size bytes mounted at folder (which must
// exist); the tmpfs and everything on it go when the child ends, and nothing else sees it. Other
// file systems stay as they are, so work can leave files for the caller in a folder elsewhere.
// work runs in the child: it must not use GoogleTest assertions, whose failures the parent would
// never see; it returns what the parent is to check.
SmallDiskRun OnSmallDisk(const std::string& folder, std::size_t size,
                         const std::function<std::string()>& work);

// Fills the file system that holds folder with a file "filler" in it until only room bytes,
// rounded up to whole blocks of the file system, are free. Throws std::runtime_error when it
// cannot, or when the free space it leaves is not what was asked.
void FillLeaving(const std::string& folder, std::size_t room);

// The paths of this process's open descriptors that lie in folder.
std::vector<std::string> DescriptorsIn(const std::string& folder);

} // namespace sumbrook::test
