// The real program for scripts within the bounds of the machine it runs on: a limit on open files
// far below the files it would read at once, and a list whose rows pile up behind a file that
// takes seconds to read.
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using test::CommandResult;
using test::TempFolder;

// The program with nothing of a display in its environment, run by the tools given before it
// (a limit, a meter), in folder.
CommandResult sumbrookUnder(const std::vector<std::string>& tools,
                            const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> argv = tools;
    for (const char* part :
         {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-C"})
        argv.push_back(part);
    argv.push_back(folder);
    argv.push_back(SUMBROOK_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunCommand(argv);
}

// A limit of 32 open files, the hard limit too, so the program cannot raise it: where it read
// many files at once it reported intact files as unreadable. 300 files of many sizes, listed by
// md5sum, are checked all OK, and a list made of them under the same limit names them all and
// md5sum accepts it.
TEST(ProgramBounds, EveryIntactFileIsReadUnderALimitOf32OpenFiles) {
    TempFolder folder, out;
    std::vector<std::string> md5sum = {"md5sum"};
    for (int i = 0; i < 300; ++i) {
        const std::string number = std::to_string(i);
        const std::string path = folder.File("n" + std::string(3 - number.size(), '0') + number);
        const auto size = static_cast<std::size_t>(i % 10 == 0 ? 200'000 + i : 1 + i * 53);
        test::WriteFile(path, test::PseudoRandomBytes(size, static_cast<unsigned>(i + 1)));
        md5sum.push_back(path);
    }
    const CommandResult listed = test::RunCommand(md5sum);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    test::WriteFile(out.File("list.md5"), listed.out);
    const std::vector<std::string> limit = {"prlimit", "--nofile=32:32"};

    const CommandResult checked = sumbrookUnder(limit, {"--check", "list.md5"}, out.Path());
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    const std::vector<std::string> rows = test::OutputLines(checked.out);
    std::size_t ok = 0;
    for (const std::string& row : rows)
        ok += row.ends_with(": OK") ? 1 : 0;
    EXPECT_EQ(ok, 300u) << checked.out;
    EXPECT_EQ(rows.size(), 300u);

    const CommandResult created =
        sumbrookUnder(limit, {"--create", out.File("made.md5"), folder.Path()}, out.Path());
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.out, "300 Checksums Created.\n") << created.err;
    const CommandResult judged =
        test::RunCommand({"md5sum", "-c", "--strict", "--quiet", out.File("made.md5")});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
}

// A list whose first entry is a large file (sparse: seconds of zeros to digest) and then 100,000
// long lines that are no entries, each shown four times as long with its control characters
// escaped: the rows read ahead of the file's digest are held only so far, so the program's peak
// resident size stays under 100 MiB.
TEST(ProgramBounds, RowsWaitingBehindALargeFileHoldLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the program's shadow memory and the quarantine of "
                    "what it freed make its resident size no measure of what it holds";
#endif
    TempFolder folder;
    {
        const int fd = ::open(folder.File("large").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
    }
    const std::string badLine = std::string(1000, '\x01') + "\n";
    std::string list = std::string(32, '0') + "  large\n";
    list.reserve(list.size() + 100'000 * badLine.size());
    for (int i = 0; i < 100'000; ++i)
        list += badLine;
    test::WriteFile(folder.File("list.md5"), list);
    list = std::string();

    const std::string peak = folder.File("peak");
    const CommandResult checked = sumbrookUnder({"/usr/bin/time", "-f", "%M", "-o", peak},
                                                {"--check", "--status", "list.md5"}, folder.Path());
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    // The meter says first how the program ended when that was not 0.
    const std::vector<std::string> metered = test::OutputLines(test::ReadFile(peak));
    ASSERT_FALSE(metered.empty());
    EXPECT_LT(std::stoull(metered.back()), 100u * 1024) << "peak resident size in KiB";
}

} // namespace
} // namespace sumbrook
