/*
 * Turns errno values and the program's I/O codes into EInOutError exceptions with fixed messages,
 * and lets an error carry the path of the file it concerns. FromErrno maps known errno values to
 * table codes. An unknown errno keeps its own value as the code, with a numbered message.
 */
#include "InOutError.h"

#include <cerrno>

namespace sumbrook {

namespace {

// Returns 0 for an errno the table has no entry for.
int tableCodeForErrno(int error) {
    switch (error) {
    case ENOENT:
        return ioerror::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    // EINVAL counts as a bad name, so any call that reports it reads "Invalid filename".
    case EINVAL:
        return ioerror::InvalidFilename;
    case EMFILE:
    case ENFILE:
        return ioerror::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ioerror::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return ioerror::DiskFull;
    case EWOULDBLOCK: // a lock held by another open
        return ioerror::SharingViolation;
    default:
        return 0;
    }
}

// Serves both codes without a message of their own and raw errno values: 123 gives "I/O error
// 123".
std::string numberedMessage(int code) {
    return "I/O error " + std::to_string(code);
}

} // namespace

std::string InOutErrorMessage(int code) {
    switch (code) {
    case ioerror::FileNotFound:
        return "File not found";
    case ioerror::InvalidFilename:
        return "Invalid filename";
    case ioerror::TooManyOpenFiles:
        return "Too many open files";
    case ioerror::AccessDenied:
        return "File access denied";
    case ioerror::ReadBeyondEnd:
        return "Read beyond end of file";
    case ioerror::DiskFull:
        return "Disk full";
    case ioerror::InvalidNumericInput:
        return "Invalid numeric input";
    default:
        return numberedMessage(code);
    }
}

EInOutError::EInOutError(int code)
    : EInOutError(code, InOutErrorMessage(code)) {}

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message)
    , m_code(code) {}

const std::string& EInOutError::Path() const noexcept {
    static const std::string none;
    // A function-local empty string, so Path can return a reference that stays valid when no path
    // was named.
    return m_path ? *m_path : none;
}

void EInOutError::NamePath(const std::string& path) {
    // Only the first non-empty path is kept, so later calls cannot replace it. The shared_ptr
    // keeps copying the exception from allocating.
    if (!m_path && !path.empty())
        m_path = std::make_shared<const std::string>(path);
}

EInOutError EInOutError::FromErrno(int error) {
    const int code = tableCodeForErrno(error);
    if (code != 0)
        return EInOutError(code);
    // An errno without a table entry becomes the code itself: errno 123 gives code 123 and "I/O
    // error 123".
    return EInOutError(error, numberedMessage(error));
}

} // namespace sumbrook
