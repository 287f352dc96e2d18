// A profile (INI) file: a section line "[name]" followed by "key=value" lines. Read and written
// as the system's profile functions do it, except that every write replaces the file in one
// step, so no failure ever leaves half a file behind.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Section and key names are matched without regard to (ASCII) case; values are the bytes after
// the first "=" up to the line end, without quotes and without trimming. Files with CR LF and
// with LF line ends are both read; a file made anew gets CR LF.
class TProfile {
public:
    // A value comes back cut to this many bytes, as through a 2048-byte buffer.
    static constexpr std::size_t MaxValueLength = 2047;

    // The file need not exist; nothing is read or written yet.
    explicit TProfile(std::string path)
        : m_path(std::move(path)) {}

    const std::string& FileName() const { return m_path; }

    // The value of key in section; defaultValue only when the key is missing (a key present
    // with an empty value reads empty) or the file cannot be read.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Sets key in section, creating the file and the section when missing and keeping every
    // other line byte for byte, and the key's own spelling where it exists. A symbolic link is
    // written through to its target. Throws EProfileError when the file cannot be replaced, and
    // std::invalid_argument for a name or value that cannot be one line of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

    // A value holding CR or LF cannot be written: it would not be one line.
    static bool CanHold(std::string_view value);

private:
    std::string m_path;
};

} // namespace sumbrook
