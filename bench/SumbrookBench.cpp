// sumbrook-bench: runs the program's real code without a window.
//   sumbrook-bench digest FILE...   the list line of each file, as a creation run writes it
//   sumbrook-bench create OUT.md5 FOLDER [NAME...]
//                                   the creation run over FOLDER's files (the named ones, or all)
//   sumbrook-bench verify LIST.md5  the verification run: each result row and the summary; exits
//                                   1 when it found errors, 2 when the list could not be read
//   sumbrook-bench verify-mixed [N] a verification of N mixed entries, checked row by row, timed
//   sumbrook-bench kernel           the MD5 kernel this processor runs (SUMBROOK_MD5_KERNEL forces
//                                   one it has: scalar, avx512vl)
//   sumbrook-bench speed            our speed against the reference, side by side, as ratios
#include "BenchSupport.h"
#include "app/Unit1.h"
#include "digest/FileDigest.h"
#include "digest/MD5Hash.h"
#include "digest/MD5Kernel.h"
#include "lists/CreationRun.h"
#include "lists/HeadlessPage.h"
#include "lists/VerificationRun.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/FileListBox.h"

#include <QApplication>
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
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

// Error messages go straight to standard error; nothing else is asked in these modes.
class StderrPrompts final : public TScriptedPrompts {
public:
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

int usage() {
    std::fprintf(stderr, "usage: sumbrook-bench digest FILE...\n"
                         "       sumbrook-bench create OUT.md5 FOLDER [NAME...]\n"
                         "       sumbrook-bench verify LIST.md5\n"
                         "       sumbrook-bench verify-mixed [N]\n"
                         "       sumbrook-bench export LIST.md5 csv|xlsx OUT\n"
                         "       sumbrook-bench export --lines N csv|xlsx OUT\n"
                         "       sumbrook-bench kernel\n"
                         "       sumbrook-bench speed [feed|file|runs|window]\n");
    return 2;
}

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

void printLine(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

// Sends what the run showed to standard error, all but the messages that go to standard output.
int finishRun(const THeadlessPage& page, bool clean, std::size_t messagesToStdout) {
    const std::vector<std::string>& messages = page.prompts.messages;
    const std::size_t first = messages.size() - std::min(messages.size(), messagesToStdout);
    for (std::size_t i = 0; i < messages.size(); ++i)
        printLine(i < first ? stderr : stdout, messages[i]);
    for (const std::string& text : page.prompts.errors)
        printLine(stderr, text);
    for (const std::string& text : page.errorReports)
        printLine(stderr, text);
    return clean ? 0 : 1;
}

int createList(int count, char** arguments) {
    if (count < 2)
        return usage();
    THeadlessPage page;
    page.ListFolder(arguments[1]);
    for (int i = 2; i < count; ++i) {
        const auto found = std::find(page.items.begin(), page.items.end(), arguments[i]);
        if (found == page.items.end()) {
            std::fprintf(stderr, "no regular file named %s in %s\n", arguments[i], arguments[1]);
            return 2;
        }
        page.selected[static_cast<std::size_t>(found - page.items.begin())] = true;
    }
    if (count == 2)
        page.selected.assign(page.items.size(), true);
    page.prompts.fileNames.push_back(arguments[0]);
    const bool clean = page.Run(CreateBtnClick);
    return finishRun(page, clean, clean ? 1 : 0);
}

int verifyList(const char* list) {
    THeadlessPage page;
    page.prompts.fileNames.push_back(list);
    const bool clean = page.Run(VerifyBtnClick);
    for (std::size_t row = 0; row < page.results.rows.size(); ++row) {
        const int marker = page.MarkerOf(static_cast<int>(row));
        const char* name = marker == MarkerOk ? "ok" : marker == MarkerError ? "error" : "-";
        printLine(stdout, std::string(name) + "\t" + page.results.rows[row]);
    }
    if (page.label5.visible)
        printLine(stdout, page.label6.visible ? page.label6.text + " " + page.label5.text
                                              : page.label5.text);
    // As md5sum -c: 2 when the list could not be read, 1 when the run found any error.
    if (finishRun(page, clean, 0) != 0)
        return 2;
    return page.ErrorCount > 0 ? 1 : 0;
}

// Best of several alternating runs of each side; returns their time over ours.
double compare(const std::function<void()>& ours, const std::function<void()>& theirs,
               int rounds = 7) {
    double bestOurs = 1e300, bestTheirs = 1e300;
    for (int round = 0; round < rounds; ++round) {
        bestOurs = std::min(bestOurs, bench::Seconds(ours));
        bestTheirs = std::min(bestTheirs, bench::Seconds(theirs));
    }
    return bestTheirs / bestOurs;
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
                 hasVector ? "has" : "lacks", MD5KernelName(chosen));

    for (const Case& c : cases) {
        const auto ours = [&] { feedOurs(buffer, c.piece, c.total); };
        const auto theirs = [&] { feedOpenSsl(buffer, c.piece, c.total); };
        bench::PrintRatio(std::string("feed-") + c.name + "-vs-openssl", compare(ours, theirs));
        if (hasVector) {
            for (const TMD5Kernel kernel : {TMD5Kernel::Scalar, TMD5Kernel::Avx512VL}) {
                SetMD5Kernel(kernel);
                bench::PrintRatio(std::string("feed-") + c.name + "-" + MD5KernelName(kernel) +
                                      "-vs-openssl",
                                  compare(ours, theirs));
            }
            SetMD5Kernel(chosen);
        }
    }
}

// Runs a command with its output sent to a file (or discarded) and waits for it.

std::string makeTempFolder(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return path;
}

void writeOrDie(const std::string& path, const std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(2);
    }
    ::close(fd);
}

// The runs over 10,000 files of 4 KiB against md5sum writing and checking a list of them.
void compareRuns() {
    const std::string work = makeTempFolder("sumbrook-bench-runs");
    const std::string folder = work + "/files";
    ::mkdir(folder.c_str(), 0755);
    std::vector<unsigned char> contents(4096);
    std::mt19937 random(10000);
    std::vector<std::string> md5sumArguments{"md5sum"};
    for (int i = 0; i < 10000; ++i) {
        std::generate(contents.begin(), contents.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        char name[32];
        std::snprintf(name, sizeof name, "/file%05d.bin", i);
        writeOrDie(folder + name, contents);
        md5sumArguments.push_back(folder + name);
    }
    const std::string ours = work + "/ours.md5";
    const std::string theirs = work + "/theirs.md5";

    THeadlessPage page;
    page.ListFolder(folder);
    page.selected.assign(page.items.size(), true);
    const auto createOurs = [&] {
        page.prompts.fileNames.push_back(ours);
        page.Run(CreateBtnClick);
    };
    const auto createTheirs = [&] { bench::RunQuietly(md5sumArguments, theirs.c_str()); };
    createOurs(); // brings the files into the page cache
    bench::PrintRatio("create-10000x4KiB-vs-md5sum", compare(createOurs, createTheirs, 5));

    // The same run through the window, on the offscreen platform, repainting its listing.
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char name[] = "sumbrook-bench";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        auto prompts = std::make_unique<TScriptedPrompts>();
        TScriptedPrompts& script = *prompts;
        TForm1 form(std::move(prompts));
        form.show();
        form.DirectoryListBoxEx1->SetDirectory(folder);
        form.AllBtnClick();
        const auto createInWindow = [&] {
            script.fileNames.push_back(ours);
            form.CreateBtnClick();
            // The window returns at once and runs on; its timer brings the end.
            while (form.RunGoing())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        const auto createHeadless = [&] {
            page.prompts.fileNames.push_back(ours);
            page.Run(CreateBtnClick);
        };
        double windowBest = 1e300, headlessBest = 1e300;
        for (int round = 0; round < 5; ++round) {
            windowBest = std::min(windowBest, bench::Seconds(createInWindow));
            headlessBest = std::min(headlessBest, bench::Seconds(createHeadless));
        }
        std::fprintf(stderr, "creation run of 10,000 files: headless %.3f s, window %.3f s\n",
                     headlessBest, windowBest);
        bench::PrintRatio("create-window-vs-headless", headlessBest / windowBest);
    }

    THeadlessPage verifier;
    const auto verifyOurs = [&] {
        verifier.prompts.fileNames.push_back(ours);
        verifier.Run(VerifyBtnClick);
    };
    const auto verifyTheirs = [&] { bench::RunQuietly({"md5sum", "-c", theirs}); };
    bench::PrintRatio("verify-10000x4KiB-vs-md5sum-c", compare(verifyOurs, verifyTheirs, 5));
    if (verifier.label5.text != "No errors found")
        std::fprintf(stderr, "verification did not pass: %s\n", verifier.label5.text.c_str());

    bench::RunQuietly({"rm", "-rf", work});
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
    const auto theirs = [&] { bench::RunQuietly({"md5sum", path}); };
    ours(); // brings the file into the page cache
    bench::PrintRatio("file-256MiB-vs-md5sum", compare(ours, theirs, 5));
    ::unlink(path.c_str());
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
// sumbrook-bench verify-mixed [N]
int RunMixedVerifyMode(int argc, char** argv);
} // namespace sumbrook

namespace sumbrook {
// sumbrook-bench export LIST.md5 csv|xlsx OUT
int RunExportMode(int argc, char** argv);
// sumbrook-bench speed window (on an X display)
int RunWindowSpeedMode();
} // namespace sumbrook

int main(int argc, char** argv) {
    using namespace sumbrook;
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "digest")
        return digestFiles(argc - 2, argv + 2);
    if (mode == "create")
        return createList(argc - 2, argv + 2);
    if (mode == "verify" && argc == 3)
        return verifyList(argv[2]);
    if (mode == "verify-mixed")
        return RunMixedVerifyMode(argc - 2, argv + 2);
    if (mode == "export")
        return RunExportMode(argc - 2, argv + 2);
    if (mode == "kernel" && argc == 2) {
        std::printf("%s\n", MD5KernelName(MD5Kernel()));
        return 0;
    }
    if (mode == "speed") {
        // An optional part name measures that part alone.
        const std::string part = argc > 2 ? argv[2] : "";
        if (part.empty() || part == "feed")
            compareFeeds();
        if (part.empty() || part == "file")
            compareFileDigest();
        if (part.empty() || part == "runs")
            compareRuns();
        // The window on a real display; left out of the whole set where there is none.
        if (part == "window" || (part.empty() && !qEnvironmentVariableIsEmpty("DISPLAY")))
            return RunWindowSpeedMode();
        return 0;
    }
    return usage();
}
