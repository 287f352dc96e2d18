// The command line: its options, its paths made absolute byte for byte, and what it refuses.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

// Each row is parsed with "/work" as the current folder, so a relative argument like "./b" becomes
// "/work/b", while "c/../d/" keeps its ".." step and only loses the trailing slash.
TEST(CommandLine, ModesAndPaths) {
    struct Case {
        std::vector<std::string> arguments;
        TStartMode mode;
        std::vector<std::string> paths;
        // quiet and status default to false so most rows leave them out; a fourth value sets quiet
        // and a fifth sets status.
        bool quiet = false;
        bool status = false;
    };
    // Option order does not matter: in the row "a.md5", "--status", "--check" the mode still comes
    // out as Check.
    const Case cases[] = {
        {{}, TStartMode::Window, {}},
        {{"list.md5"}, TStartMode::Window, {"/work/list.md5"}},
        {{"/abs/a", "./b", "c/../d/"}, TStartMode::Window, {"/abs/a", "/work/b", "/work/c/../d"}},
        {{"--help"}, TStartMode::Help, {}},
        {{"-h", "--check"}, TStartMode::Help, {}},
        {{"--version"}, TStartMode::Version, {}},
        {{"--check", "a.md5", "/b.md5"}, TStartMode::Check, {"/work/a.md5", "/b.md5"}},
        {{"-c", "--quiet", "a.md5"}, TStartMode::Check, {"/work/a.md5"}, true},
        {{"a.md5", "--status", "--check"}, TStartMode::Check, {"/work/a.md5"}, false, true},
        {{"--create", "out.md5", "x", "y"},
         TStartMode::Create,
         {"/work/out.md5", "/work/x", "/work/y"}},
        // After "--" every argument is a path, "-" and options' names alike.
        {{"--check", "--", "--quiet", "-", "-x"},
         TStartMode::Check,
         {"/work/--quiet", "/work/-", "/work/-x"}},
        // Paths are bytes: not UTF-8, with a line break, they stay as given.
        {{"caf\xe9.md5", "a\nb"}, TStartMode::Window, {"/work/caf\xe9.md5", "/work/a\nb"}},
    };
    for (const Case& c : cases) {
        // The trace prints the row's arguments, so a failed expectation names the row it came
        // from.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const TCommandLine command = ParseCommandLine(c.arguments, "/work");
        EXPECT_EQ(command.mode, c.mode);
        EXPECT_EQ(command.paths, c.paths);
        EXPECT_EQ(command.quiet, c.quiet);
        EXPECT_EQ(command.status, c.status);
        // given holds one entry for each path, and each entry is exactly what was typed.
        EXPECT_EQ(command.given.size(), command.paths.size());
    }
    // In the folder "/w", "./l.md5" would become "/w/l.md5" in paths, while given keeps "./l.md5"
    // untouched.
    EXPECT_EQ(ParseCommandLine({"--check", "./l.md5"}, "/w").given,
              std::vector<std::string>{"./l.md5"});
}

// Each row must throw ECommandLine with exactly the listed text. Any other exception type escapes
// the try and fails the test.
TEST(CommandLine, RefusesWhatCannotBeFollowed) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"-x"}, "Unknown option 'x'."},
        {{"--check"}, "--check needs the checksum lists to verify."},
        {{"--create", "out.md5"},
         "--create needs the list to write and the files or the folder to list."},
        {{"--check", "--create", "a", "b"}, "--check and --create cannot be given together."},
        {{"--quiet", "a.md5"}, "--quiet and --status go with --check only."},
        {{"--create", "--status", "a", "b"}, "--quiet and --status go with --check only."},
        {{""}, "An empty path names nothing."},
    };
    for (const auto& [arguments, text] : cases) {
        try {
            ParseCommandLine(arguments, "/work");
            // ADD_FAILURE does not stop the test, so a row that is wrongly accepted still lets the
            // remaining rows run.
            ADD_FAILURE() << "accepted " << testing::PrintToString(arguments);
        } catch (const ECommandLine& problem) {
            EXPECT_EQ(problem.what(), text);
        }
    }
    // Without a current folder only absolute paths can be followed.
    EXPECT_EQ(ParseCommandLine({"/a.md5"}, "").paths, std::vector<std::string>{"/a.md5"});
    // With an empty folder, a relative path has nothing to be joined to and must be refused rather
    // than left relative.
    EXPECT_THROW(ParseCommandLine({"a.md5"}, ""), ECommandLine);
}

// Only "." steps, repeated slashes and a trailing slash are dropped; ".." is kept as written. For
// example, "//x//" is already absolute, so "/w" is ignored and the result is "/x", while "/" stays
// "/".
TEST(CommandLine, AbsolutePathsLoseDotStepsAndDoubledSlashesOnly) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a", "/w", "/w/a"},       {".", "/w", "/w"}, {"./a/./b//c/", "/w/", "/w/a/b/c"},
        {"../a", "/w", "/w/../a"}, {"/", "/w", "/"},  {"//x//", "/w", "/x"},
        {"a", "/", "/a"},
    };
    for (const auto& [path, folder, absolute] : cases)
        EXPECT_EQ(AbsolutePath(path, folder), absolute) << path << " in " << folder;
}

TEST(CommandLine, HelpNamesEveryOption) {
    // A plain substring search, so the check passes if each option name appears anywhere in the
    // usage text.
    for (const char* option :
         {"--check", "--quiet", "--status", "--create", "--jobs", "--help", "--version"})
        EXPECT_NE(UsageText().find(option), std::string::npos) << option;
}

// --force lets --create replace a file that is no checksum list; it means nothing elsewhere.
TEST(CommandLine, ForceGoesWithCreateOnly) {
    // --force is accepted before or after the list's path and is never counted as a path, so paths
    // holds just the list and "x".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--create", "--force", "out.md5", "x"},
          std::vector<std::string>{"--create", "out.md5", "x", "--force"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const TCommandLine command = ParseCommandLine(arguments, "/work");
        EXPECT_EQ(command.mode, TStartMode::Create);
        EXPECT_TRUE(command.force);
        EXPECT_EQ(command.paths, (std::vector<std::string>{"/work/out.md5", "/work/x"}));
    }
    EXPECT_FALSE(ParseCommandLine({"--create", "out.md5", "x"}, "/work").force);
    // After "--" it is a path like any other.
    EXPECT_FALSE(ParseCommandLine({"--create", "--", "--force", "x"}, "/work").force);
    // Without --create, whether alone or with --check, --force is refused with a single message.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--force", "a.md5"},
          std::vector<std::string>{"--check", "--force", "a.md5"}}) {
        try {
            ParseCommandLine(arguments, "/work");
            ADD_FAILURE() << "accepted " << testing::PrintToString(arguments);
        } catch (const ECommandLine& problem) {
            EXPECT_STREQ(problem.what(), "--force goes with --create only.");
        }
    }
    // --force must also appear in the help text, like the options checked in HelpNamesEveryOption.
    EXPECT_NE(UsageText().find("--force"), std::string::npos);
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
namespace {

// --jobs N sets the threads that digest for a script's run; it means nothing to the window.
TEST(CommandLine, JobsTakeANumberOfThreadsForTheScriptsRuns) {
    // jobs is 0 when --jobs is absent. The value may be a separate argument, follow "=", come
    // after "-j", or be glued to it as in "-j3"; 1024 is still accepted.
    const std::pair<std::vector<std::string>, unsigned> taken[] = {
        {{"--check", "a.md5"}, 0},
        {{"--check", "--jobs", "4", "a.md5"}, 4},
        {{"--check", "--jobs=2", "a.md5"}, 2},
        {{"-j", "1", "--create", "out.md5", "x"}, 1},
        {{"--create", "-j3", "out.md5", "x"}, 3},
        {{"--check", "a.md5", "--jobs", "1024"}, 1024},
    };
    for (const auto& [arguments, jobs] : taken) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const TCommandLine command = ParseCommandLine(arguments, "/work");
        // A number taken by --jobs or -j must not count as a path: Check leaves one path and
        // Create leaves two.
        EXPECT_EQ(command.jobs, jobs);
        // The number is no path.
        EXPECT_EQ(command.paths.size(), command.mode == TStartMode::Check ? 1u : 2u);
    }
    // The rows for 0 and 1025 pin the range at 1 to 1024; "-2" and "four" give that same message.
    // --jobs is refused without a mode, and when it is the last argument it reports the missing
    // value instead.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--check", "--jobs", "0", "a.md5"}, "--jobs needs a number of threads from 1 to 1024."},
        {{"--check", "--jobs", "1025", "a.md5"},
         "--jobs needs a number of threads from 1 to 1024."},
        {{"--check", "--jobs", "-2", "a.md5"}, "--jobs needs a number of threads from 1 to 1024."},
        {{"--check", "--jobs", "four", "a.md5"},
         "--jobs needs a number of threads from 1 to 1024."},
        {{"--jobs", "2", "a.md5"}, "--jobs goes with --check or --create only."},
        {{"--check", "a.md5", "--jobs"}, "Missing value after '--jobs'."},
    };
    // Rows are traced by their arguments so that a refused row producing the wrong text can be
    // identified.
    for (const auto& [arguments, text] : refused) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        try {
            ParseCommandLine(arguments, "/work");
            ADD_FAILURE() << "accepted";
        } catch (const ECommandLine& problem) {
            EXPECT_EQ(problem.what(), text);
        }
    }
}

} // namespace
} // namespace sumbrook
