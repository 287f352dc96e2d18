// Input/output errors of files: an error code with the message the code stands for, and the path
// of the file it concerns where that is known.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace sumbrook {

// The codes of the message table; an operating-system error outside it keeps its own number.
namespace ioerror {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;
} // namespace ioerror

class EInOutError : public std::runtime_error {
public:
    // An error by code: the table's message, else "I/O error <code>".
    explicit EInOutError(int code);

    // An error by errno: mapped onto the table where it has an entry; any other errno keeps its
    // number and always reads "I/O error <errno>", never a message of the table.
    static EInOutError FromErrno(int error);

    int ErrorCode() const noexcept { return m_code; }

    // The path of the file the error concerns, bytes as the file system holds them; empty when
    // none was named. what() never holds it: it stays the message alone.
    const std::string& Path() const noexcept;
    // Names the file the error concerns. A path named before stays: the code nearest the failure
    // knows best which file it was.
    void NamePath(const std::string& path);

private:
    EInOutError(int code, const std::string& message);

    int m_code;
    // Shared, so copying the error (as throwing and rethrowing may) cannot throw.
    std::shared_ptr<const std::string> m_path;
};

std::string InOutErrorMessage(int code);

// Runs work and returns what it returns; an EInOutError it throws goes on with path named (see
// NamePath).
template <typename Work> decltype(auto) NamingPath(const std::string& path, Work&& work) {
    try {
        return work();
    } catch (EInOutError& error) {
        error.NamePath(path);
        throw;
    }
}

} // namespace sumbrook
