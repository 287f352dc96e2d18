// What a set of absolute paths asks the window to do: verify a checksum list, open the create
// page on a folder, or select files of one folder there. The program's arguments, the paths a
// later copy hands over and the paths dropped on a page are all read here, each by the rules of
// where they came from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace sumbrook {

// Where the paths came from: the command line (or a later copy's), or a drop on a page.
enum class TStartPlace { Arguments, CreatePage, VerifyPage };

struct TStartRequest {
    enum class TKind { Nothing, VerifyList, OpenFolder, SelectFiles, Refused };
    TKind kind = TKind::Nothing;
    std::string list;               // VerifyList: the list
    std::string folder;             // OpenFolder, SelectFiles: the folder
    std::vector<std::string> names; // SelectFiles: the files' names in it, in the order given
    std::string problem;            // Refused: what to tell the user
};

// A checksum list by its name: "*.md5", "*.md5sum" or "MD5SUMS", in any case.
bool IsListName(std::string_view name);

// Reads the paths (absolute) as asked from place, looking at what each names now:
//  Arguments: one list verifies; one folder opens the create page there; regular files of one
//   folder are selected there;
//  CreatePage: the same, except that a list is a file like any other;
//  VerifyPage: one regular file verifies; anything else is refused.
// Paths that name nothing, files of several folders, a folder among other paths, or something
// that is neither a regular file nor a folder are refused, saying which.
TStartRequest ClassifyStart(const std::vector<std::string>& paths, TStartPlace place);

// Names at most that many of them, and then how many more there are ("... and 381 more."), so
// that the message fits the screen.
inline constexpr std::size_t UnofferedNamesShown = 20;
// What the user is told of the files asked for that are not offered for a list (names, not empty).
std::string UnofferedFilesMessage(const std::vector<std::string>& names);

// The local files and folders of a drop, as bytes; empty when it holds anything else.
std::vector<std::string> DroppedPaths(const QMimeData& data);

} // namespace sumbrook
