// sumbrook-bench: runs the program's real code without a window.
//   sumbrook-bench digest FILE...   the list line of each file, as a creation run writes it
//   sumbrook-bench speed            our speed against the reference, side by side, as ratios
#include "digest/FileDigest.h"
#include "digest/MD5Hash.h"
#include "digest/MD5Kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sumbrook {
namespace {

class StderrPrompts final : public TPrompts {
public:
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

int digestFiles(int count, char** paths) {
    StderrPrompts prompts;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string path = paths[i];
        std::string digest;
        if (!RunHash(path, digest, prompts)) {
            ++failures;
            continue;
        }
        const std::string line = digest + " *" + path + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return failures == 0 ? 0 : 1;
}

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of several alternating runs of each side; returns their time over ours.
double compare(const std::function<void()>& ours, const std::function<void()>& theirs,
               int rounds = 7) {
    double bestOurs = 1e300, bestTheirs = 1e300;
    for (int round = 0; round < rounds; ++round) {
        bestOurs = std::min(bestOurs, seconds(ours));
        bestTheirs = std::min(bestTheirs, seconds(theirs));
    }
    return bestTheirs / bestOurs;
}

void printRatio(const std::string& what, double ratio) {
    std::printf("ratio %s %.3f\n", what.c_str(), ratio);
    std::fflush(stdout);
}

unsigned char sink;

void feedOurs(const std::vector<unsigned char>& buffer, std::size_t piece, std::size_t total) {
    TMD5Hash hash;
    hash.Initialize();
    for (std::size_t done = 0; done < total; done += piece)
        hash.Feed(buffer.data(), static_cast<std::uint32_t>(piece));
    unsigned char digest[16];
    hash.Finish(digest);
    sink ^= digest[0];
}

void feedOpenSsl(const std::vector<unsigned char>& buffer, std::size_t piece, std::size_t total) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    for (std::size_t done = 0; done < total; done += piece)
        EVP_DigestUpdate(context.get(), buffer.data(), piece);
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    sink ^= digest[0];
}

const char* kernelName(TMD5Kernel kernel) {
    return kernel == TMD5Kernel::Avx512VL ? "avx512vl" : "scalar";
}

void compareFeeds() {
    struct Case {
        const char* name;
        std::size_t piece;
        std::size_t total;
    };
    const Case cases[] = {
        {"64B", 64, 32u << 20}, {"8KiB", 8192, 128u << 20}, {"1MiB", 1u << 20, 128u << 20}};
    std::vector<unsigned char> buffer(1u << 20);
    std::mt19937 random(1321);
    std::generate(buffer.begin(), buffer.end(),
                  [&] { return static_cast<unsigned char>(random()); });

    const TMD5Kernel chosen = MD5Kernel();
    const bool hasVector = MD5KernelSupported(TMD5Kernel::Avx512VL);
    std::fprintf(stderr, "processor %s AVX-512VL; the run-time choice is the %s kernel\n",
                 hasVector ? "has" : "lacks", kernelName(chosen));

    for (const Case& c : cases) {
        const auto ours = [&] { feedOurs(buffer, c.piece, c.total); };
        const auto theirs = [&] { feedOpenSsl(buffer, c.piece, c.total); };
        printRatio(std::string("feed-") + c.name + "-vs-openssl", compare(ours, theirs));
        if (hasVector) {
            for (const TMD5Kernel kernel : {TMD5Kernel::Scalar, TMD5Kernel::Avx512VL}) {
                SetMD5Kernel(kernel);
                printRatio(std::string("feed-") + c.name + "-" + kernelName(kernel) + "-vs-openssl",
                           compare(ours, theirs));
            }
            SetMD5Kernel(chosen);
        }
    }
}

// Runs a command with its output discarded and waits for it.
void runQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
}

void compareFileDigest() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder ? folder : "/tmp") + "/sumbrook-bench-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(2);
    }
    std::vector<unsigned char> chunk(1u << 20);
    std::mt19937 random(4096);
    for (int i = 0; i < 256; ++i) {
        std::generate(chunk.begin(), chunk.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            std::perror("write");
            std::exit(2);
        }
    }
    ::close(fd);

    StderrPrompts prompts;
    std::string digest;
    const auto ours = [&] { RunHash(path, digest, prompts); };
    const auto theirs = [&] { runQuietly({"md5sum", path}); };
    ours(); // brings the file into the page cache
    printRatio("file-256MiB-vs-md5sum", compare(ours, theirs, 5));
    ::unlink(path.c_str());
}

int usage() {
    std::fprintf(stderr, "usage: sumbrook-bench digest FILE...\n"
                         "       sumbrook-bench speed\n");
    return 2;
}

} // namespace
} // namespace sumbrook

int main(int argc, char** argv) {
    using namespace sumbrook;
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "digest")
        return digestFiles(argc - 2, argv + 2);
    if (mode == "speed") {
        compareFeeds();
        compareFileDigest();
        return 0;
    }
    return usage();
}
