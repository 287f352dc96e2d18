// The settings kept from one run to the next: the folder browsed for the creation run, the
// two verify-page paths and the three options of the pages, in "checker.ini" under the user's
// configuration folder. The main window's creation handler reads them and its close handler
// writes them.
#pragma once

#include "platform/FileDialog.h"
#include "platform/FileHandle.h"
#include "platform/Profile.h"
#include "platform/Prompts.h"

#include <memory>
#include <optional>
#include <string>

namespace sumbrook {

// Shell folder ids, as GetSpecialFolderPath takes them.
inline constexpr int AppDataFolderId = 0x001A;   // the user's configuration folder
inline constexpr int DocumentsFolderId = 0x000C; // the user's documents folder

// The folder's path without a trailing "/" (except for the root); the empty text for an id it
// does not know or a folder it cannot resolve. Never throws for either.
//  AppDataFolderId: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (HOME
//  absolute); the folder need not exist yet.
//  DocumentsFolderId: the desktop's documents folder, when it exists as a folder.
std::string GetSpecialFolderPath(int id);

// The folder part of a path: up to and including its last "/"; empty when it holds none.
std::string FolderPart(const std::string& path);

// What the settings see of the main window. Names and meanings match the runs' page, so the
// window implements each once.
class TSettingsWindow {
public:
    virtual ~TSettingsWindow() = default;

    virtual TPrompts& Prompts() = 0;
    // The file list's current folder.
    virtual std::string FolderPath() const = 0;
    // Moves the folder list and the file list to path; throws (EInOutError) when it cannot.
    virtual void ApplyCreateFolder(const std::string& path) = 0;
    // The list path label Label4, as bytes.
    virtual std::string ListPath() const = 0;
    virtual void SetListPath(const std::string& path) = 0;
    // The verify page's open dialog open1.
    virtual TFileDialog& OpenDialog() = 0;
    // The pages' options: the create page's "Include subfolders" and "Relative paths", the
    // verify page's "Report files not in the list". Unticked, and kept nowhere, until a window
    // has them.
    virtual bool IncludeSubfolders() const { return false; }
    virtual void SetIncludeSubfolders(bool ticked) { (void)ticked; }
    virtual bool RelativePaths() const { return false; }
    virtual void SetRelativePaths(bool ticked) { (void)ticked; }
    virtual bool ReportNotInList() const { return false; }
    virtual void SetReportNotInList(bool ticked) { (void)ticked; }
};

// The settings are kept only in a folder nobody else can change: "sumbrook" in the
// configuration folder must be a real folder (not a symbolic link), owned by the user and
// writable by neither group nor others. FormCreate opens it once and every read and write goes
// through that open folder, so whatever takes its name during the run, the settings stay where
// they were checked. A folder, or a link's target folder, that fails the rule, or a file larger
// than TProfile::MaxFileSize, is said once ("Settings cannot be kept: ...") and then nothing is
// read or written.
class TSettingsStore {
public:
    // The user's configuration folder as FormCreate found it; empty when there is none, and
    // then nothing is read or written.
    std::string AppDataPath;

    // AppDataPath + "/sumbrook" and that folder's "checker.ini".
    std::string SettingsFolder() const;
    std::string SettingsFile() const;

    // Makes the settings folder when missing and applies the settings to the window. Every
    // failure is reported (the standard error report) and the start goes on.
    void FormCreate(TSettingsWindow& window);
    // Writes the window's current values. A failed write is reported and the remaining keys
    // are not written; it never stops the window from closing.
    void FormClose(TSettingsWindow& window);

private:
    // The settings file in the folder FormCreate opened; empty when the settings are not kept.
    std::optional<TProfile> m_profile;
    // The folder could not be made at start: the close looks for it once more, so that its
    // failure to write is reported too.
    bool m_lookAgainAtClose = false;
};

} // namespace sumbrook
