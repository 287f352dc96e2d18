/*
 * Works on path text alone: componentsOf splits a path into its non-empty names, the functions
 * compare or trim those name lists, and joined puts them back together behind a lead. No file
 * system call is made.
 */
#include "TreePaths.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace sumbrook {

namespace {

// The names an absolute path passes through, empty ones (repeated "/") left out.
std::vector<std::string_view> componentsOf(std::string_view path) {
    std::vector<std::string_view> components;
    // For "/a//b/" the scan pushes "a" and "b" and skips the empty pieces between slashes. When no
    // '/' is left, min turns npos into the size, and start then passes the end.
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string joined(const std::vector<std::string_view>& components, std::size_t from,
                   std::string_view lead) {
    std::string path(lead);
    for (std::size_t i = from; i < components.size(); ++i) {
        // A separator goes in only after a non-empty path that does not already end in "/". So a
        // lead of "/" gives "/a", and an empty lead gives "a" for the first name.
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += components[i];
    }
    return path;
}

std::size_t sharedCount(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
    // The count of leading names the two lists share. For "/a/b" and "/a/c" that count is 1.
    const auto [endA, endB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(endA - a.begin());
}

} // namespace

std::string RelativeFolder(const std::string& from, const std::string& to) {
    const std::vector<std::string_view> fromParts = componentsOf(from);
    const std::vector<std::string_view> toParts = componentsOf(to);
    const std::size_t shared = sharedCount(fromParts, toParts);
    std::string up;
    // One ".." for each name of from below the shared part. From "/a/b/c" to "/a/d" the shared
    // count is 1, so this gives "../.." and then "../../d".
    for (std::size_t i = shared; i < fromParts.size(); ++i)
        up += up.empty() ? ".." : "/..";
    return joined(toParts, shared, up);
}

std::string JoinRelative(const std::string& prefix, const std::string& name) {
    return prefix.empty() ? name : prefix + "/" + name;
}

std::string CommonFolder(const std::string& a, const std::string& b) {
    const std::vector<std::string_view> partsA = componentsOf(a);
    const std::vector<std::string_view> partsB = componentsOf(b);
    const std::vector<std::string_view> shared(
        partsA.begin(), partsA.begin() + static_cast<std::ptrdiff_t>(sharedCount(partsA, partsB)));
    // With no names shared, the list is empty and joined returns the lead alone, "/".
    return joined(shared, 0, "/");
}

bool FolderHolds(const std::string& folder, const std::string& path) {
    if (folder == "/")
        return path.starts_with('/');
    // Checking the character after the prefix keeps "/home/ab" from counting as held by "/home/a".
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string LexicalPath(const std::string& path) {
    std::vector<std::string_view> kept;
    for (const std::string_view part : componentsOf(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // A ".." with nothing kept is dropped, so "/../a" resolves to "/a" instead of climbing
            // above the root.
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    return joined(kept, 0, "/");
}

} // namespace sumbrook
