/*
 * Writes a workbook into a per-user cache folder under a name no other file holds, then hands it
 * to the desktop's default application for that content type through GIO; a folder can be handed
 * over the same way. HandOverToDesktop runs the steps in the order they need: WorkbookCacheFolder
 * makes the folder, WriteFreshWorkbook writes the file and links it under its own name, and
 * OpenWithSpreadsheetApplication launches the application. Each failure is thrown as
 * std::runtime_error, naming the path through DisplayName, and any GError message is copied out
 * before the error is freed.
 */
#include "DesktopHandOver.h"

#include "XlsxWriter.h"
#include "platform/DisplayText.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sumbrook {

namespace {

// Deleters that let std::unique_ptr release GObjects and g_malloc'd memory on every path, throws
// included.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

std::runtime_error systemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

// HOME counts only when it is absolute; otherwise the password database's entry for the real user
// is used.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return user->pw_dir;
    throw std::runtime_error("The cache folder for workbooks cannot be found: no home folder");
}

// Makes each missing folder of path, the last one for this user alone.
void makeFolders(const std::string& path) {
    // The search starts at 1 to skip the root's slash. For "/h/u/.cache/sumbrook" it makes "/h",
    // "/h/u" and "/h/u/.cache" at 0755 and "sumbrook" at 0700. EEXIST is accepted, so folders that
    // exist keep their modes.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        const bool last = slash == std::string::npos;
        if (::mkdir(folder.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST)
            throw systemError("The folder " + folder + " cannot be made", errno);
        if (last)
            break;
    }
    struct stat status {};
    // EEXIST is also returned when a file holds the name, so the result is checked to be a folder.
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw std::runtime_error("The cache folder " + path + " is no folder");
}

// A file name from the sheet's name: letters, digits, blanks, "-" and "_" kept.
std::string stemOf(const TWorkbook& workbook) {
    std::string stem;
    if (!workbook.sheets.empty())
        for (const char c :
             workbook.sheets.at(static_cast<std::size_t>(workbook.activeSheet)).Name())
            stem += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ' '
                        ? c
                        : '_';
    // A sheet named "Q3/Plan" gives "Q3_Plan". No sheet, an empty name or a leading blank gets
    // "Workbook" in front, so the file never starts with a blank. An activeSheet out of range
    // makes at() throw.
    return stem.empty() || stem.front() == ' ' ? "Workbook" + stem : stem;
}

class TTemporaryName {
public:
    explicit TTemporaryName(const std::string& folder)
        : m_path(folder + "/.sumbrook-XXXXXX.xlsx") {
        // The suffix length 5 is ".xlsx", so only the six X's are replaced and the file is created
        // with a name no one else holds. The descriptor is closed because WriteXlsx writes by
        // path; the leading dot keeps the name hidden.
        const int fd = ::mkstemps(m_path.data(), 5);
        if (fd < 0)
            throw systemError("A workbook cannot be written into " + folder, errno);
        ::close(fd);
    }
    // Removes only the temporary name. Once linked, the file lives on under its own name; if
    // writing failed, the file is gone.
    ~TTemporaryName() { ::unlink(m_path.c_str()); }
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

std::string WorkbookCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // XDG_CACHE_HOME counts only when it is absolute, else ~/.cache is used.
    const std::string base = cache && cache[0] == '/' ? cache : homeFolder() + "/.cache";
    std::string folder = base + (base.back() == '/' ? "" : "/") + "sumbrook";
    makeFolders(folder);
    return folder;
}

std::string WriteFreshWorkbook(const TWorkbook& workbook, const std::string& folder) {
    // Written whole under a temporary name, then given its own name by a link, which never
    // replaces a file that is already there.
    const TTemporaryName written(folder);
    WriteXlsx(workbook, written.Path());
    const std::string stem = folder + "/" + stemOf(workbook);
    // Tries "Stem.xlsx", then "Stem-2.xlsx", "Stem-3.xlsx" and so on. link fails with EEXIST on a
    // taken name, so nothing is overwritten, and any other error is thrown at once. Both names lie
    // in one folder, as link needs.
    for (int number = 1;; ++number) {
        const std::string path =
            stem + (number == 1 ? std::string() : "-" + std::to_string(number)) + ".xlsx";
        if (::link(written.Path().c_str(), path.c_str()) == 0)
            return path;
        if (errno != EEXIST)
            throw systemError("The workbook " + path + " cannot be written", errno);
    }
}

void OpenWithSpreadsheetApplication(const std::string& path) {
    const std::string shown = DisplayName(path).toStdString();
    // FALSE: the application need not support URIs.
    const std::unique_ptr<GAppInfo, ObjectUnref> application(
        g_app_info_get_default_for_type(XlsxContentType, FALSE));
    // The quotes end the report without a full stop that could be read as part of the path.
    if (!application)
        throw std::runtime_error(
            "No spreadsheet application is installed for .xlsx workbooks. The workbook was saved "
            "as \"" +
            shown + "\"");
    GError* error = nullptr;
    const std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &error));
    if (!uri) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("The workbook " + shown + " cannot be opened: " + message);
    }
    // A one-element list on the stack; the URI stays owned by its unique_ptr.
    GList uris{uri.get(), nullptr, nullptr};
    if (!g_app_info_launch_uris(application.get(), &uris, nullptr, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("The workbook " + shown + " cannot be opened: " + message);
    }
}

void OpenFolderOnDesktop(const QUrl& folder) {
    const std::string uri = folder.toEncoded().toStdString();
    GError* error = nullptr;
    // A URL that is not a local file fails here, and its message is reported.
    const std::unique_ptr<gchar, GFree> path(g_filename_from_uri(uri.c_str(), nullptr, &error));
    if (!path) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("Unable to open the folder " + DisplayName(uri).toStdString() +
                                 ": " + message);
    }
    const std::string shown = DisplayName(path.get()).toStdString();
    // Looked at once more as it is handed on: the row's folder may have gone since the menu
    // opened, and the desktop is only ever asked to show a folder.
    struct stat status {};
    if (::stat(path.get(), &status) != 0)
        throw systemError("Unable to open the folder " + shown, errno);
    if (!S_ISDIR(status.st_mode))
        throw std::runtime_error("Unable to open the folder " + shown + ": it is no folder");
    const std::unique_ptr<GAppInfo, ObjectUnref> application(
        g_app_info_get_default_for_type(FolderContentType, FALSE));
    if (!application)
        throw std::runtime_error("Unable to open the folder " + shown +
                                 ": no application for folders is installed");
    // The path is turned back into a URI so that the application receives the same folder that was
    // just checked.
    const std::unique_ptr<gchar, GFree> folderUri(g_filename_to_uri(path.get(), nullptr, &error));
    if (!folderUri) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("Unable to open the folder " + shown + ": " + message);
    }
    GList uris{folderUri.get(), nullptr, nullptr};
    if (!g_app_info_launch_uris(application.get(), &uris, nullptr, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("Unable to open the folder " + shown + ": " + message);
    }
}

void HandOverToDesktop(const TWorkbook& workbook) {
    // The folder is made first, because WriteFreshWorkbook needs it to exist. If writing throws,
    // nothing is opened.
    OpenWithSpreadsheetApplication(WriteFreshWorkbook(workbook, WorkbookCacheFolder()));
}

} // namespace sumbrook
