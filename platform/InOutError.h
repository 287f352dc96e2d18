// Input/output errors of files: an error code with the message the code stands for.
#pragma once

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

private:
    EInOutError(int code, const std::string& message);

    int m_code;
};

std::string InOutErrorMessage(int code);

} // namespace sumbrook
