#include "SettingsStore.h"

#include "platform/ErrorReport.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"

#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace sumbrook {

namespace {

constexpr const char* Section = "Directories";
constexpr const char* CreateKey = "CREATE";
constexpr const char* ReadKey = "READ";
constexpr const char* SaveKey = "Save";
// The pages' options, "1" ticked and anything else not; a missing key means unticked.
constexpr const char* OptionsSection = "Options";
constexpr const char* SubfoldersKey = "IncludeSubfolders";
constexpr const char* RelativeKey = "RelativePaths";
constexpr const char* NotInListKey = "ReportNotInList";
constexpr const char* FileName = "checker.ini";
constexpr const char* NotKept = "Settings cannot be kept: ";

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the folder and any missing parents, user-only as the configuration folders are.
// Whether it worked shows when the folder is opened.
void makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

// Opens the settings folder for the rest of the run, as a real folder of this user's that
// nobody else may write. Throws EProfileRefused when it is not, and EProfileError (naming
// file) when it cannot be opened.
std::shared_ptr<const TFileHandle> openSettingsFolder(const std::string& folder,
                                                      const std::string& file) {
    auto handle = std::make_shared<TFileHandle>(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!handle->IsOpen()) {
        const int error = errno;
        // O_NOFOLLOW: a symbolic link in the folder's place is refused, wherever it leads.
        if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            throw EProfileRefused(folder + " is writable by others");
        throw EProfileError(file, error);
    }
    if (::fstat(handle->Fd(), &status) != 0)
        throw EProfileError(file, errno);
    if (!IsPrivateFolder(status))
        throw EProfileRefused(folder + " is writable by others");
    return handle;
}

// The folder as the open dialog starts in it: ending in exactly one "/".
std::string asStartFolder(const std::string& folder) {
    return withoutTrailingSlashes(folder) == "/" ? "/" : withoutTrailingSlashes(folder) + "/";
}

// A value holding a line break would not be one line of the file: its key keeps what it held.
void writeKept(const TProfile& profile, const char* key, const std::string& value) {
    if (TProfile::CanHold(value))
        profile.WriteString(Section, key, value);
}

// No value can hold a line break, so this default tells a missing key.
constexpr std::string_view Missing = "\n";

bool readOption(const std::optional<TProfile>& profile, const char* key) {
    return profile && profile->ReadString(OptionsSection, key, "0") == "1";
}

// An option is written once it was ticked: a file whose options were never used keeps none.
void writeOption(const TProfile& profile, const char* key, bool ticked) {
    if (ticked || profile.ReadString(OptionsSection, key, Missing) != Missing)
        profile.WriteString(OptionsSection, key, ticked ? "1" : "0");
}

} // namespace

std::string GetSpecialFolderPath(int id) {
    switch (id) {
    case AppDataFolderId:
        if (const char* config = std::getenv("XDG_CONFIG_HOME"); isAbsolute(config))
            return withoutTrailingSlashes(config);
        if (const char* home = std::getenv("HOME"); isAbsolute(home)) {
            const std::string folder = withoutTrailingSlashes(home);
            return (folder == "/" ? "" : folder) + "/.config";
        }
        return {};
    case DocumentsFolderId: {
        const std::string folder = withoutTrailingSlashes(
            PathBytes(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
        return isFolder(folder) ? folder : std::string();
    }
    default:
        return {};
    }
}

std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TSettingsStore::SettingsFolder() const {
    return AppDataPath + "/sumbrook";
}

std::string TSettingsStore::SettingsFile() const {
    return SettingsFolder() + "/checker.ini";
}

void TSettingsStore::FormCreate(TSettingsWindow& window) {
    AppDataPath = GetSpecialFolderPath(AppDataFolderId);
    m_profile.reset();
    m_lookAgainAtClose = false;
    if (AppDataPath.empty()) {
        window.Prompts().ShowMessage(std::string(NotKept) + "no configuration folder");
    } else {
        makeFolders(SettingsFolder());
        try {
            m_profile.emplace(openSettingsFolder(SettingsFolder(), SettingsFile()), FileName,
                              SettingsFile());
            m_profile->CheckUsable();
        } catch (const EProfileRefused& refusal) {
            m_profile.reset();
            window.Prompts().ShowMessage(NotKept + std::string(refusal.what()));
        } catch (const EProfileError&) {
            ReportError("Unable to create the settings folder " + SettingsFolder());
            m_lookAgainAtClose = true;
        }
    }

    // Each default is the documents folder, asked afresh for its own key.
    const auto read = [&](const char* key) {
        const std::string fallback = GetSpecialFolderPath(DocumentsFolderId);
        if (!m_profile)
            return fallback.substr(0, TProfile::MaxValueLength);
        return m_profile->ReadString(Section, key, fallback);
    };

    // A folder that cannot be applied is reported; the other keys are read all the same, so
    // that closing writes back what was there.
    if (const std::string folder = read(CreateKey); !folder.empty())
        Guarded([&] { window.ApplyCreateFolder(folder); });

    // READ is where the open dialog starts; what close writes back from it is the same value.
    const std::string listFolder = read(ReadKey);
    window.SetListPath(listFolder);
    if (!listFolder.empty())
        window.OpenDialog().FileName = asStartFolder(listFolder);

    window.SetListPath(read(SaveKey));

    window.SetIncludeSubfolders(readOption(m_profile, SubfoldersKey));
    window.SetRelativePaths(readOption(m_profile, RelativeKey));
    window.SetReportNotInList(readOption(m_profile, NotInListKey));
}

void TSettingsStore::FormClose(TSettingsWindow& window) {
    if (!m_profile && !m_lookAgainAtClose)
        return;
    Guarded([&] {
        try {
            if (!m_profile)
                m_profile.emplace(openSettingsFolder(SettingsFolder(), SettingsFile()), FileName,
                                  SettingsFile());
            writeKept(*m_profile, CreateKey, window.FolderPath());
            writeKept(*m_profile, ReadKey, FolderPart(window.OpenDialog().FileName));
            writeKept(*m_profile, SaveKey, window.ListPath());
            writeOption(*m_profile, SubfoldersKey, window.IncludeSubfolders());
            writeOption(*m_profile, RelativeKey, window.RelativePaths());
            writeOption(*m_profile, NotInListKey, window.ReportNotInList());
        } catch (const EProfileRefused& refusal) {
            // The file became one that is left alone during the run: a link swapped in that
            // leads into a folder others may change, or a file grown past the limit.
            window.Prompts().ShowMessage(NotKept + std::string(refusal.what()));
        }
    });
}

} // namespace sumbrook
