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

// The path goes with the error, apart from its message, and the first one named stays.
TEST(InOutError, NamesThePathItConcernsApartFromItsMessage) {
    EInOutError error = EInOutError::FromErrno(EACCES);
    EXPECT_EQ(error.Path(), "");
    error.NamePath("");
    EXPECT_EQ(error.Path(), "");
    const std::string bytes("/ro/caf\xE9\0x", 10);
    error.NamePath(bytes);
    error.NamePath("/elsewhere");
    EXPECT_EQ(error.Path(), bytes);
    EXPECT_STREQ(error.what(), "File access denied");
    EXPECT_EQ(error.ErrorCode(), 5);
    const EInOutError copy = error;
    EXPECT_EQ(copy.Path(), bytes);

    // NamingPath names it on what its work throws, and hands back what the work returns.
    EXPECT_EQ(NamingPath("/unused", [] { return 7; }), 7);
    try {
        NamingPath("/lists/week.md5", [] { throw EInOutError(ioerror::DiskFull); });
        FAIL() << "nothing thrown";
    } catch (const EInOutError& thrown) {
        EXPECT_EQ(thrown.Path(), "/lists/week.md5");
        EXPECT_STREQ(thrown.what(), "Disk full");
    }
}

} // namespace
} // namespace sumbrook
