/*
 * Test helpers that create folders, FIFOs, Unix sockets and symbolic links and set modes, each
 * through one POSIX call that throws std::runtime_error naming the call, the path and the errno
 * text on failure. CurrentFolderKeeper records the working folder when built and changes back to
 * it when destroyed, so a test may change folder freely.
 */
#include "WidgetTestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook::test {

namespace {

// Reads errno, so it must be called straight after the failing call.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

} // namespace

// Returns empty if getcwd fails, such as for a path longer than the 4096-byte buffer; a keeper
// holding empty does nothing.
std::string CurrentFolderPath() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return {};
    return buffer;
}

CurrentFolderKeeper::CurrentFolderKeeper()
    : m_folder(CurrentFolderPath()) {}

CurrentFolderKeeper::~CurrentFolderKeeper() {
    // A destructor must not throw, so a failed chdir is only reported.
    if (!m_folder.empty() && ::chdir(m_folder.c_str()) != 0)
        std::perror("cannot return to the start folder");
}

void MakeFolder(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), mode) != 0)
        fail("mkdir", path);
    // mkdir's mode is reduced by the umask; chmod then sets it exactly, so 0777 stays 0777 under a
    // umask of 022 instead of becoming 0755.
    ChangeMode(path, mode); // the umask does not count
}

void MakeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0)
        fail("mkfifo", path);
}

void MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path as long as the array is
    // rejected.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        fail("socket", path);
    const int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(socket); // the entry stays in the folder
    if (bound != 0)
        fail("bind", path);
}

// The target is stored as given and need not exist.
void MakeSymlink(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0)
        fail("symlink", path);
}

void ChangeMode(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), mode) != 0)
        fail("chmod", path);
}

} // namespace sumbrook::test
