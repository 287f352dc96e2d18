// Shared pieces of the tests: temporary folders, files, outside programs, recorded prompts.
#pragma once

#include "platform/Automation.h"
#include "platform/ScriptedPrompts.h"

#include <QTemporaryDir>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace sumbrook::test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder();
    // Removes the folder by its bytes, so names that are not valid UTF-8 go too.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder's path, without a trailing "/".
    const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

private:
    QTemporaryDir m_dir;
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Bytes from a fixed seed, so a failing case can be reproduced.
std::string PseudoRandomBytes(std::size_t count, unsigned seed = 1);

struct CommandResult {
    int exitCode = -1; // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program (found on PATH) with the arguments given, extra "NAME=value" entries added to
// the environment, and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});
// A program's output taken apart at its LFs, the last line's LF optional.
std::vector<std::string> OutputLines(const std::string& text);

// Runs work in a forked child that first drops to the unprivileged user and group 65534, and
// returns work's result as the child's exit status (255 when the child could not drop, 254 when
// work threw). Tests run as root, which no permission stops; only the child sees what work changes.
int RunUnprivileged(const std::function<int()>& work);
// Runs work in a forked child and returns its result as the child's exit status (254 when work
// threw, 128 + the signal that ended the child); a child still running after timeoutSeconds
// (when not 0) is ended by SIGALRM.
int RunInChild(const std::function<int()>& work, unsigned timeoutSeconds = 0);
// Limits the calling thread (a forked child's only one) to the first processor of its affinity
// mask, as `taskset -c` does; false when it cannot.
bool KeepToOneProcessor();

// The names in folder, "." and ".." left out.
std::set<std::string> NamesIn(const std::string& folder);
// Lets the unprivileged user into the folder and everything in it, for reading only.
void OpenForReading(const std::string& folder);

// The lower-case digest GNU md5sum prints for the file.
std::string Md5sumOf(const std::string& path);

// Prompts that record what was shown instead of showing it and answer from a script.
using RecordingPrompts = TScriptedPrompts;

// A call kind as the recorded call sequences spell it.
std::string KindName(TCallKind kind);

} // namespace sumbrook::test
