// The creation run: digests the selected files of the file list into a checksum list the user
// names, showing each entry in the listing.
#pragma once

#include "Page.h"

#include <string>

namespace sumbrook {

// The path a list entry names: the folder, "/", the name. At the root this gives "//name",
// written that way.
std::string FilePathOf(const std::string& folder, const std::string& name);

// The question asked before the file at path is replaced by a list: it names the file, and says
// when it is no checksum list.
std::string ReplaceQuestion(const std::string& path);

void CreateBtnClick(TPage& page);

} // namespace sumbrook
