// The program's command line: what a start is asked to do (open the window, print the help or
// the version, check lists or create one for a script) and the paths it is given, each made
// absolute against the folder the program was started in and kept byte for byte.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace sumbrook {

enum class TStartMode { Window, Help, Version, Check, Create };

struct TCommandLine {
    TStartMode mode = TStartMode::Window;
    bool quiet = false;  // --check: only the rows of failures and their summary
    bool status = false; // --check: nothing at all, the exit status alone
    bool force = false;  // --create: replace an existing file that is no checksum list
    unsigned jobs = 0;   // --check, --create: threads that digest; 0 for one per processor
    // Window: the lists, folders or files to open; Check: the lists; Create: the list to
    // write, then the files or the folder it names.
    std::vector<std::string> paths;
    // The same paths as they were given, for what a script is told about them.
    std::vector<std::string> given;
};

// The most threads --jobs may ask for.
inline constexpr unsigned MostJobs = 1024;

// The command line cannot be followed; the text says why.
class ECommandLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Options are parsed by QCommandLineParser
// (-h/--help, --version, -c/--check, --create, --force, --quiet, --status, -j/--jobs N; "--"
// ends them); every
// other argument is a path, taken as the bytes given. A relative path is made absolute against
// folder, which may be empty only when every path is absolute. Throws ECommandLine.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& folder);

// path, when relative, put after folder; then without "." steps, doubled "/" and a trailing
// "/" (the root stays "/"). ".." is kept: behind a symbolic link it need not mean the parent.
std::string AbsolutePath(const std::string& path, const std::string& folder);

// What --help and --version print.
std::string UsageText();
std::string VersionText();

} // namespace sumbrook
