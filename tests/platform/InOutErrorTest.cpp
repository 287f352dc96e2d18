// Input/output errors: the message each code stands for and the mapping of errno onto codes.
#include "platform/InOutError.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

TEST(InOutError, EachCodeCarriesItsMessage) {
    const std::pair<int, const char*> table[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {7, "I/O error 7"},
    };
    for (const auto& [code, message] : table) {
        const EInOutError error(code);
        EXPECT_EQ(error.ErrorCode(), code);
        EXPECT_STREQ(error.what(), message);
    }
}

TEST(InOutError, MapsErrnoOntoTheTableAndNumbersTheRest) {
    struct Row {
        int error;
        int code;
        const char* message;
    };
    const Row rows[] = {
        {ENOENT, 2, "File not found"},
        {ENOTDIR, 3, "Invalid filename"},
        {ENAMETOOLONG, 3, "Invalid filename"},
        {EINVAL, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},
        {EWOULDBLOCK, 32, "I/O error 32"},
        // Outside the table an errno keeps its number and never borrows a message, even where
        // its number equals a code of the table.
        {EIO, EIO, "I/O error 5"},
        {ENETDOWN, ENETDOWN, "I/O error 100"},
        {ENETUNREACH, ENETUNREACH, "I/O error 101"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        const EInOutError error = EInOutError::FromErrno(row.error);
        EXPECT_EQ(error.ErrorCode(), row.code);
        EXPECT_STREQ(error.what(), row.message);
    }
}

} // namespace
} // namespace sumbrook
