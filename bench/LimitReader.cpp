// sumbrook-bench-limit [--threads N] [--print] FOLDER: the best this machine can do with a folder
// of files, the yardstick sumbrook-bench speed times our runs against. Every regular file of
// FOLDER is opened, read and MD5'd on every processor this process may use (sched_getaffinity, as
// nproc counts them; --threads N for another count), one std::thread each, the threads claiming
// the files in small batches from one shared counter. Nothing else: no list, no order, no
// progress, no messages, and OpenSSL's MD5 alone besides the C++ library, so that its start-up is
// a small program's. --print writes each file's line as md5sum does, in no particular order, so
// that the speed mode can check once that the digests are right; the timed runs print nothing.
// Exits 1 when a file could not be read, 2 on a wrong command line or a folder it cannot list.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TDigest = std::array<unsigned char, 16>;

// The files a thread claims at a time: few enough that the threads end together, enough that the
// shared counter is touched once per batch, not per file.
constexpr std::size_t ClaimBatch = 16;
// One read takes a small file whole.
constexpr std::size_t ReadBytes = 64 * 1024;

struct TFolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

struct TDigestFreer {
    void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

struct TContextFreer {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class TFile {
public:
    explicit TFile(int fd)
        : m_fd(fd) {}
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The names of the regular files directly in the folder open as folderFd.
std::vector<std::string> regularFiles(int folderFd) {
    const int listed = ::dup(folderFd);
    const std::unique_ptr<DIR, TFolderCloser> folder(listed >= 0 ? ::fdopendir(listed) : nullptr);
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get())) {
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            regular = ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(status.st_mode);
        }
        if (regular)
            names.emplace_back(entry->d_name);
    }
    return names;
}

// Opens, reads and digests one file; false when it cannot be read.
bool digestFile(int folderFd, const std::string& name, const EVP_MD* md5, EVP_MD_CTX* context,
                unsigned char* buffer, TDigest& digest) {
    const TFile file(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0 || EVP_DigestInit_ex2(context, md5, nullptr) != 1)
        return false;
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, ReadBytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count > 0 && EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(count)) != 1)
            return false;
        // A regular file of a local file system comes short only at its end: a file that fits
        // the buffer takes one read. The checked run (--print) would show a file it cut short.
        if (static_cast<std::size_t>(count) < ReadBytes)
            break;
    }
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context, digest.data(), &length) == 1 && length == digest.size();
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = usableProcessors();
    bool print = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string option = argv[at];
        if (option == "--print")
            print = true;
        else if (option == "--threads" && at + 1 < argc && std::atoi(argv[at + 1]) > 0)
            threads = static_cast<unsigned>(std::atoi(argv[++at]));
        else
            break;
    }
    if (at + 1 != argc) {
        std::fprintf(stderr, "usage: sumbrook-bench-limit [--threads N] [--print] FOLDER\n");
        return 2;
    }
    const std::string folderPath = argv[at];
    const TFile folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        std::fprintf(stderr, "sumbrook-bench-limit: cannot open %s: %s\n", folderPath.c_str(),
                     std::strerror(errno));
        return 2;
    }
    const std::vector<std::string> names = regularFiles(folder.Get());
    // Fetched once: a fetch per file would take OpenSSL's locks on every file.
    const std::unique_ptr<EVP_MD, TDigestFreer> md5(EVP_MD_fetch(nullptr, "MD5", nullptr));
    if (!md5) {
        std::fprintf(stderr, "sumbrook-bench-limit: OpenSSL has no MD5\n");
        return 2;
    }

    std::vector<TDigest> digests(print ? names.size() : 0);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto work = [&] {
        const std::unique_ptr<EVP_MD_CTX, TContextFreer> context(EVP_MD_CTX_new());
        std::vector<unsigned char> buffer(ReadBytes);
        TDigest digest{};
        for (;;) {
            const std::size_t first = next.fetch_add(ClaimBatch, std::memory_order_relaxed);
            if (first >= names.size())
                break;
            const std::size_t end = std::min(first + ClaimBatch, names.size());
            for (std::size_t i = first; i < end; ++i) {
                if (!context || !digestFile(folder.Get(), names[i], md5.get(), context.get(),
                                            buffer.data(), digest))
                    failed.fetch_add(1, std::memory_order_relaxed);
                else if (print)
                    digests[i] = digest;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 1; i < threads; ++i)
            workers.emplace_back(work);
        work();
    }

    if (print) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            char hex[33];
            for (std::size_t b = 0; b < digests[i].size(); ++b)
                std::snprintf(hex + 2 * b, 3, "%02x", digests[i][b]);
            std::printf("%s  %s/%s\n", hex, folderPath.c_str(), names[i].c_str());
        }
    }
    if (failed.load() != 0) {
        std::fprintf(stderr, "sumbrook-bench-limit: %zu file(s) could not be read\n",
                     failed.load());
        return 1;
    }
    return 0;
}
