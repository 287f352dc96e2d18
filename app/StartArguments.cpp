#include "StartArguments.h"

#include "platform/FolderReader.h"
#include "platform/InOutError.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace sumbrook {

namespace {

enum class TNamed { Nothing, File, Folder, Other };

TNamed namedBy(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return TNamed::Nothing;
    if (S_ISREG(status.st_mode))
        return TNamed::File;
    return S_ISDIR(status.st_mode) ? TNamed::Folder : TNamed::Other;
}

// The folder that holds an absolute path ("/" for the root's entries) and the name in it.
std::pair<std::string, std::string> split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Above this many paths, those in the first path's folder are looked up in one reading of it.
constexpr std::size_t PathsAskedOneByOne = 64;

// What the paths name, in their order, as namedBy says. Thousands of files of one folder cost
// one reading of it, where the file system tells the kind of each entry, and no call each;
// whatever the reading does not settle (other folders, hidden names, links that lead nowhere,
// anything that is neither file nor folder, a folder that cannot be read) is asked one by one.
std::vector<TNamed> namedByAll(const std::vector<std::string>& paths) {
    std::unordered_map<std::string, TNamed> inFolder;
    const std::string folder = paths.empty() ? std::string() : split(paths.front()).first;
    if (paths.size() > PathsAskedOneByOne) {
        try {
            for (TFolderEntry& entry : ReadFolder(folder))
                if (entry.kind != TEntryKind::Other)
                    inFolder.emplace(std::move(entry.name), entry.kind == TEntryKind::File
                                                                ? TNamed::File
                                                                : TNamed::Folder);
        } catch (const EInOutError&) {
            inFolder.clear(); // each path is asked for itself
        }
    }
    std::vector<TNamed> named;
    named.reserve(paths.size());
    for (const std::string& path : paths) {
        const auto [pathFolder, name] = split(path);
        const auto found = pathFolder == folder ? inFolder.find(name) : inFolder.end();
        named.push_back(found != inFolder.end() ? found->second : namedBy(path));
    }
    return named;
}

bool endsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

TStartRequest refused(std::string problem) {
    TStartRequest request;
    request.kind = TStartRequest::TKind::Refused;
    request.problem = std::move(problem);
    return request;
}

} // namespace

bool IsListName(std::string_view name) {
    return endsWithNoCase(name, ".md5") || endsWithNoCase(name, ".md5sum") ||
           (name.size() == 7 && endsWithNoCase(name, "md5sums"));
}

TStartRequest ClassifyStart(const std::vector<std::string>& paths, TStartPlace place) {
    TStartRequest request;
    if (paths.empty())
        return request;
    const std::vector<TNamed> named = namedByAll(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (named[i] == TNamed::Nothing)
            return refused(paths[i] + " does not exist.");
        if (named[i] == TNamed::Other)
            return refused(paths[i] + " is neither a file nor a folder.");
    }

    if (place == TStartPlace::VerifyPage) {
        if (paths.size() != 1 || named.front() != TNamed::File)
            return refused("Drop one checksum list here to verify it.");
        request.kind = TStartRequest::TKind::VerifyList;
        request.list = paths.front();
        return request;
    }
    if (paths.size() == 1 && named.front() == TNamed::Folder) {
        request.kind = TStartRequest::TKind::OpenFolder;
        request.folder = paths.front();
        return request;
    }
    if (paths.size() == 1 && place == TStartPlace::Arguments &&
        IsListName(split(paths.front()).second)) {
        request.kind = TStartRequest::TKind::VerifyList;
        request.list = paths.front();
        return request;
    }

    request.kind = TStartRequest::TKind::SelectFiles;
    std::unordered_set<std::string> taken; // a name given twice is selected once
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (named[i] == TNamed::Folder)
            return refused("Give one folder, or files of one folder: " + paths[i] +
                           " is a folder.");
        auto [folder, name] = split(paths[i]);
        if (i == 0)
            request.folder = std::move(folder);
        else if (folder != request.folder)
            return refused("The files must be in one folder: " + paths[i] + " is not in " +
                           request.folder + ".");
        if (taken.insert(name).second)
            request.names.push_back(std::move(name));
    }
    return request;
}

std::string UnofferedFilesMessage(const std::vector<std::string>& names) {
    std::string message = "These files are not offered for a list (hidden files and anything but "
                          "regular files are not):";
    const std::size_t shown = std::min(names.size(), UnofferedNamesShown);
    for (std::size_t index = 0; index < shown; ++index)
        message += "\n" + names[index];
    if (names.size() > shown)
        message += "\n... and " + std::to_string(names.size() - shown) + " more.";
    return message;
}

std::vector<std::string> DroppedPaths(const QMimeData& data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            return {};
        QString file = url.toLocalFile();
        while (file.size() > 1 && file.endsWith(u'/'))
            file.chop(1);
        if (!file.startsWith(u'/'))
            return {};
        paths.push_back(QFile::encodeName(file).toStdString());
    }
    return paths;
}

} // namespace sumbrook
