// A profile (INI) file: a section line "[name]" followed by "key=value" lines. Read and written
// as the system's profile functions do it, except that every write replaces the file in one
// step, so no failure ever leaves half a file behind, and that a file too large to be a profile,
// or one that a symbolic link places in a folder others may change, is left alone as a whole.
#pragma once

#include "FileHandle.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace sumbrook {

// A write that could not be completed; the file holds what it held before.
class EProfileError : public std::runtime_error {
public:
    // "Unable to write to " + path, with the errno of the step that failed.
    EProfileError(const std::string& path, int error);

    int ErrorCode() const noexcept { return m_error; }

private:
    int m_error;
};

// A file the profile will neither read nor replace, whatever the permissions would allow. The
// text names the path and why: "PATH is too large", "PATH is writable by others".
class EProfileRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A folder that only this user can change: owned by the effective user and writable by neither
// its group nor others.
bool IsPrivateFolder(const struct stat& status);

// Section and key names are matched without regard to (ASCII) case; values are the bytes after
// the first "=" up to the line end, without quotes and without trimming. Files with CR LF and
// with LF line ends are both read; a file made anew gets CR LF.
//
// The file may be a symbolic link (or a chain of them): each link is followed only into a
// folder that IsPrivateFolder holds for, so nobody else can choose or swap the file a write
// lands in. Every read and write looks the links up afresh.
class TProfile {
public:
    // A value comes back cut to this many bytes, as through a 2048-byte buffer.
    static constexpr std::size_t MaxValueLength = 2047;
    // A larger file is no profile of ours: it is neither read nor replaced, and no write
    // makes one.
    static constexpr off_t MaxFileSize = 1024 * 1024;

    // The file at path; its folder is looked up by that path at each read and write. The file
    // need not exist; nothing is read or written yet.
    explicit TProfile(std::string path)
        : m_path(std::move(path)) {}
    // The file called name in the folder open as folder, which the profile shares and keeps
    // open, so the file stays in that folder whatever takes the folder's name later. path is
    // how messages name the file.
    TProfile(std::shared_ptr<const TFileHandle> folder, std::string name, std::string path)
        : m_folder(std::move(folder))
        , m_name(std::move(name))
        , m_path(std::move(path)) {}

    const std::string& FileName() const { return m_path; }

    // Throws EProfileRefused when the file would be left alone (too large, or a link into a
    // folder that is not private); a missing or unreadable file is no refusal.
    void CheckUsable() const;

    // The value of key in section; defaultValue only when the key is missing (a key present
    // with an empty value reads empty) or the file cannot be read or is refused.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Sets key in section, creating the file and the section when missing and keeping every
    // other line byte for byte, and the key's own spelling where it exists. A symbolic link is
    // written through to its target, whose owner, group and mode the new file keeps. Throws
    // EProfileRefused for a refused file, EProfileError when the file cannot be replaced, and
    // std::invalid_argument for a name or value that cannot be one line of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

    // A value holding CR or LF cannot be written: it would not be one line.
    static bool CanHold(std::string_view value);

private:
    std::shared_ptr<const TFileHandle> m_folder; // null: the folder of m_path
    std::string m_name;                          // with m_folder: the file's name in it
    std::string m_path;
};

} // namespace sumbrook
