// A small FUSE file system for the tests of reads that never return: it serves a flat folder of
// a few files whose reads are answered at once, and one, slow.bin (16 MiB), whose reads past its
// first 2 MiB are held until the program is told to let go. It stands for a dead network share
// or a hung device. The first megabytes come at once so that the files read beside it, in the
// same round of reads, are done before its read blocks.
//
//   blocking-fs MOUNTPOINT
//
// Once mounted it prints "mounted" on standard output, "blocked" each time a read of slow.bin
// starts to wait, and "closed" each time the last descriptor open on slow.bin is closed, so a test
// knows where the reader stands without guessing at times. A line "release" on standard input (or
// its end) answers every held read and every later one at once; the end of standard input also
// unmounts and ends the program. A held read whose reader is interrupted (the kernel asks when the
// reading process ends) is answered EINTR, as a well-behaved file system answers, so the reader's
// process can always be reaped.
#define FUSE_USE_VERSION 34

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fuse_lowlevel.h>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TServedFile {
    const char* name;
    std::string bytes;
    bool blocks;
};

// Reads of slow.bin from this offset on are held.
constexpr off_t HeldFrom = off_t{2} << 20;

// Inode 1 is the root; file i has inode i + 2.
std::vector<TServedFile>& files() {
    static std::vector<TServedFile> served = {
        {"a.txt", "alpha\n", false},
        {"b.txt", "beta\n", false},
        {"slow.bin", std::string(std::size_t{16} << 20, 's'), true},
        {"z.txt", "zulu\n", false},
    };
    return served;
}

const TServedFile* fileOf(fuse_ino_t inode) {
    if (inode < 2 || inode - 2 >= files().size())
        return nullptr;
    return &files()[inode - 2];
}

void fillStat(fuse_ino_t inode, struct stat& status) {
    status = {};
    status.st_ino = inode;
    if (inode == FUSE_ROOT_ID) {
        status.st_mode = S_IFDIR | 0755;
        status.st_nlink = 2;
        return;
    }
    status.st_mode = S_IFREG | 0444;
    status.st_nlink = 1;
    status.st_size = static_cast<off_t>(fileOf(inode)->bytes.size());
}

// The held reads of slow.bin, answered on release or interrupt, each exactly once.
struct THeld {
    fuse_req_t request;
    fuse_ino_t inode;
    std::size_t size;
    off_t offset;
};
std::mutex heldMutex;
std::vector<THeld> held;
bool released = false;

void answer(const THeld& read) {
    const std::string& bytes = fileOf(read.inode)->bytes;
    const std::size_t offset = std::min(bytes.size(), static_cast<std::size_t>(read.offset));
    const std::size_t count = std::min(read.size, bytes.size() - offset);
    fuse_reply_buf(read.request, bytes.data() + offset, count);
}

void releaseAll() {
    std::vector<THeld> answering;
    {
        const std::lock_guard lock(heldMutex);
        released = true;
        answering.swap(held);
    }
    for (const THeld& read : answering)
        answer(read);
}

void interrupted(fuse_req_t request, void*) {
    bool found = false;
    {
        const std::lock_guard lock(heldMutex);
        const auto at = std::find_if(held.begin(), held.end(), [request](const THeld& read) {
            return read.request == request;
        });
        if (at != held.end()) {
            held.erase(at);
            found = true;
        }
    }
    if (found)
        fuse_reply_err(request, EINTR);
}

void lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    for (std::size_t i = 0; i < files().size() && parent == FUSE_ROOT_ID; ++i) {
        if (std::strcmp(files()[i].name, name) != 0)
            continue;
        fuse_entry_param entry{};
        entry.ino = i + 2;
        fillStat(entry.ino, entry.attr);
        entry.attr_timeout = 60;
        entry.entry_timeout = 60;
        fuse_reply_entry(request, &entry);
        return;
    }
    fuse_reply_err(request, ENOENT);
}

void getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    if (inode != FUSE_ROOT_ID && !fileOf(inode)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat status {};
    fillStat(inode, status);
    fuse_reply_attr(request, &status, 60);
}

void readdir(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
             fuse_file_info*) {
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> names = {{".", FUSE_ROOT_ID},
                                                             {"..", FUSE_ROOT_ID}};
    for (std::size_t i = 0; i < files().size(); ++i)
        names.emplace_back(files()[i].name, i + 2);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (std::size_t i = static_cast<std::size_t>(offset); i < names.size(); ++i) {
        struct stat status {};
        fillStat(names[i].second, status);
        const std::size_t entry =
            fuse_add_direntry(request, buffer.data() + used, size - used, names[i].first.c_str(),
                              &status, static_cast<off_t>(i + 1));
        if (entry > size - used)
            break;
        used += entry;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    const TServedFile* file = fileOf(inode);
    if (!file) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    // Every read of the slow file comes here, none answered from the page cache.
    info->direct_io = file->blocks;
    fuse_reply_open(request, info);
}

void read(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset, fuse_file_info*) {
    const TServedFile* file = fileOf(inode);
    const THeld read{request, inode, size, offset};
    if (!file->blocks || offset < HeldFrom) {
        answer(read);
        return;
    }
    // The session's one thread runs this and every interrupt in turn, so the callback is in
    // place before the read can be interrupted or, held, released from the control thread.
    fuse_req_interrupt_func(request, interrupted, nullptr);
    {
        const std::lock_guard lock(heldMutex);
        if (!released && !fuse_req_interrupted(request))
            held.push_back(read);
        else if (!released) {
            fuse_reply_err(request, EINTR);
            return;
        } else {
            answer(read);
            return;
        }
    }
    std::printf("blocked\n");
    std::fflush(stdout);
}

void release(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    fuse_reply_err(request, 0);
    if (fileOf(inode)->blocks) {
        std::printf("closed\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: blocking-fs MOUNTPOINT\n");
        return 2;
    }
    fuse_lowlevel_ops operations{};
    operations.lookup = lookup;
    operations.getattr = getattr;
    operations.readdir = readdir;
    operations.open = open;
    operations.read = read;
    operations.release = release;

    char program[] = "blocking-fs";
    char option[] = "-o";
    char options[] = "fsname=blocking-fs,default_permissions";
    char* arguments[] = {program, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, arguments);
    fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    // The session has taken what it needs of the arguments, which libfuse copied for itself.
    fuse_opt_free_args(&args);
    if (!session)
        return 1;
    if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, argv[1]) != 0) {
        fuse_session_destroy(session);
        return 1;
    }
    std::printf("mounted\n");
    std::fflush(stdout);

    // The test's word comes on standard input; its end (the test gone, whatever happened to
    // it) lets every read go and ends the file system.
    const std::string wake = std::string(argv[1]) + "/.wake";
    std::thread control([session, &wake] {
        std::string line;
        while (std::getline(std::cin, line))
            if (line == "release")
                releaseAll();
        releaseAll();
        fuse_session_exit(session);
        // The loop wakes from its wait on the device only for a request: ask it for a name
        // (an unmounted folder answers by itself).
        struct stat status {};
        ::stat(wake.c_str(), &status);
    });
    const int result = fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    control.join();
    return result < 0 ? 1 : 0;
}
