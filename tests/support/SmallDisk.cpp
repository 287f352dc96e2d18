/*
 * Runs test work in a forked child that has its own mount namespace with a tmpfs over a folder,
 * and brings the result back through a pipe. The child sends one byte saying whether the mount
 * took, then the work's text. The parent reads until the pipe ends, then reaps the child.
 * FillLeaving fills a file system with one file and then shortens it to free a chosen room.
 * DescriptorsIn reads /proc/self/fd for this process's descriptors under a folder.
 */
#include "SmallDisk.h"

#include "platform/FileHandle.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook::test {

namespace {

// The first byte the child sends: whether its tmpfs is in place.
constexpr char Mounted = 'M';
constexpr char NotMounted = 'N';

// Loops over partial writes until every byte is sent.
void sendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // the parent is gone; nobody is left to tell
        done += static_cast<std::size_t>(written);
    }
}

bool mountSmallDisk(const std::string& folder, std::size_t size) {
    // Private propagation first, so the mount stays inside this namespace.
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    // The order matters: a new namespace first, then every mount in it made private, so the tmpfs
    // mounted last does not spread to the parent's view. Any step failing gives false.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

[[noreturn]] void runChild(int channel, const std::string& folder, std::size_t size,
                           const std::function<std::string()>& work) {
    if (!mountSmallDisk(folder, size)) {
        sendAll(channel, std::string(1, NotMounted));
        ::_exit(0);
    }
    std::string result;
    try {
        // A throw becomes a note in the text, so the parent still gets an answer and sees the
        // failure.
        result = work();
    } catch (const std::exception& error) {
        result += std::string("\n(work threw: ") + error.what() + ")";
    } catch (...) {
        result += "\n(work threw)";
    }
    // The leading Mounted byte tells the parent that the rest is the work's text.
    sendAll(channel, Mounted + result);
    // No exit handlers: the test program's own belong to the parent.
    ::_exit(0);
}

// Writes blocks of the size given until the file system has no room for one more.
void writeUntilFull(int fd, std::size_t blockSize) {
    const std::string block(blockSize, 'f');
    for (;;) {
        // Only ENOSPC ends the filling; any other error, or a write of nothing, throws.
        const ssize_t written = ::write(fd, block.data(), block.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == ENOSPC)
            return;
        if (written <= 0)
            throw std::runtime_error(std::string("cannot fill the disk: ") + std::strerror(errno));
    }
}

} // namespace

SmallDiskRun OnSmallDisk(const std::string& folder, std::size_t size,
                         const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(channel[0]);
        runChild(channel[1], folder, size, work);
    }
    ::close(channel[1]);
    std::string received;
    char buffer[65536];
    // The read ends when the child exits and its write end closes.
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    SmallDiskRun run;
    // With NotMounted first, mounted stays false and result stays empty.
    if (!received.empty() && received.front() == NotMounted)
        return run;
    run.mounted = true;
    if (!received.empty())
        run.result = received.substr(1);
    // A child killed before it sent anything leaves received empty, so the run counts as mounted
    // and result holds only this note.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty())
        run.result += "\n(the child ended with status " + std::to_string(status) + ")";
    return run;
}

void FillLeaving(const std::string& folder, std::size_t room) {
    const TFileHandle filler(
        ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!filler.IsOpen())
        throw std::runtime_error("cannot make " + folder + "/filler");
    // Large blocks for speed, then single bytes, so the last block the filler holds is full and
    // its size is a whole number of the file system's blocks.
    writeUntilFull(filler.Fd(), 65536);
    writeUntilFull(filler.Fd(), 1);

    struct statvfs disk {};
    struct stat status {};
    if (::fstatvfs(filler.Fd(), &disk) != 0 || ::fstat(filler.Fd(), &status) != 0)
        throw std::runtime_error("cannot ask the disk's size");
    const std::size_t block = disk.f_bsize;
    // Rounds room up to whole blocks: with a room of 5000 and 4096-byte blocks, 8192 bytes are
    // freed.
    const std::size_t freed = (room + block - 1) / block * block;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (freed > size || ::ftruncate(filler.Fd(), static_cast<off_t>(size - freed)) != 0)
        throw std::runtime_error("cannot leave " + std::to_string(room) + " bytes free");
    // The free space must match the freed bytes exactly, or the caller's expectations would not
    // hold.
    if (::fstatvfs(filler.Fd(), &disk) != 0 || disk.f_bavail * disk.f_bsize != freed)
        throw std::runtime_error("the disk has " + std::to_string(disk.f_bavail * disk.f_bsize) +
                                 " bytes free, not " + std::to_string(freed));
}

std::vector<std::string> DescriptorsIn(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir("/proc/self/fd"), ::closedir);
    if (!fds)
        throw std::runtime_error("cannot list /proc/self/fd");
    std::vector<std::string> open;
    while (const dirent* entry = ::readdir(fds.get())) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        // Entries such as "." and ".." fail readlink and are skipped; a length that fills the
        // buffer may be cut short, so it is skipped too.
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
            continue;
        const std::string path(target, static_cast<std::size_t>(length));
        // The trailing "/" keeps a folder "/tmp/a" from matching "/tmp/ab/x".
        if (path.compare(0, folder.size() + 1, folder + "/") == 0)
            open.push_back(path);
    }
    return open;
}

} // namespace sumbrook::test
