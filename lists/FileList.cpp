/*
 * Lists a folder's files as the file list shows them: the folder is resolved to its canonical
 * path, entries the reader calls files are kept when the mask matches, and the names are sorted by
 * byte.
 */
#include "FileList.h"

#include "platform/FileMask.h"
#include "platform/FolderReader.h"

#include <algorithm>

namespace sumbrook {

TFileListing ListFiles(const std::string& folder, const std::string& mask) {
    TFileListing listing{CanonicalFolder(folder), {}};
    const TFileMask fileMask(mask);
    for (TFolderEntry& entry : ReadFolder(listing.folder))
        if (entry.kind == TEntryKind::File && fileMask.Matches(entry.name))
            listing.names.push_back(std::move(entry.name));
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

} // namespace sumbrook
