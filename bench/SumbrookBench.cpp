// sumbrook-bench: runs the program's real code without a window.
//   sumbrook-bench digest FILE...   the list line of each file, as a creation run writes it
//   sumbrook-bench create [--subfolders] [--relative] [--mask MASK] OUT.md5 FOLDER [NAME...]
//                                   the creation run over FOLDER's files (the named ones, or all;
//                                   with --subfolders every file below FOLDER), entries relative
//                                   to the list's folder with --relative
//   sumbrook-bench verify [--not-in-list] LIST.md5
//                                   the verification run: each result row and the summary; exits
//                                   1 when it found errors, 2 when the list could not be read;
//                                   with --not-in-list also the files the list does not name
//   sumbrook-bench walk [--mask MASK] FOLDER
//                                   the files below FOLDER a run over its subfolders takes, one
//                                   path a line, in the run's order
//   sumbrook-bench verify-mixed [N] a verification of N mixed entries, checked row by row, timed
//   sumbrook-bench kernel           how the runs digest here: the single-lane MD5 kernel
//                                   (SUMBROOK_MD5_KERNEL forces one the processor has: scalar,
//                                   avx512vl), the lanes (SUMBROOK_MD5_LANES: single, sse2x4,
//                                   avx2x8, avx512x16) and the threads
//   sumbrook-bench speed [PART...]  our speed against the reference, side by side, as ratios
// The tool needs Qt Core alone, so that its start-up is a console program's. The modes that need
// more (export, speed, verify-mixed: the window, the export, OpenSSL) are in sumbrook-bench-more,
// built beside it, which it hands over to with the same command line.
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "digest/DigestEngine.h"
#include "digest/FileDigest.h"
#include "digest/MD5Kernel.h"
#include "lists/CreationRun.h"
#include "lists/FileTree.h"
#include "platform/FolderReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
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
                         "       sumbrook-bench create [--subfolders] [--relative] [--mask MASK] "
                         "OUT.md5 FOLDER [NAME...]\n"
                         "       sumbrook-bench verify [--not-in-list] LIST.md5\n"
                         "       sumbrook-bench walk [--mask MASK] FOLDER\n"
                         "       sumbrook-bench verify-mixed [N]\n"
                         "       sumbrook-bench export LIST.md5 csv|xlsx OUT\n"
                         "       sumbrook-bench export --lines N csv|xlsx OUT\n"
                         "       sumbrook-bench kernel\n"
                         "       sumbrook-bench speed [PART...]\n"
                         "         PART: feed start-up one-file many-small many-tiny "
                         "many-large walk not-in-list window\n");
    return 2;
}

// The list line of each file, in the order given, digested by the runs' engine.
int digestFiles(int count, char** paths) {
    TDigestEngine engine;
    int failures = 0;
    int submitted = 0;
    for (int taken = 0; taken < count; ++taken) {
        for (; submitted < count && engine.Pending() < engine.Capacity(); ++submitted)
            engine.Submit(AT_FDCWD, paths[submitted]);
        const TDigestResult result = engine.Next();
        const std::string path = paths[taken];
        if (result.outcome != TDigestOutcome::Digested) {
            std::fprintf(stderr, "%s\n", UnableToOpenMessage(path).c_str());
            ++failures;
            continue;
        }
        const std::string line = DigestText(result.digest) + " *" + path + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return failures == 0 ? 0 : 1;
}

// What the runs digest with here: the single-lane kernel, the lanes and the threads.
int printKernel() {
    const TDigestEngine engine;
    std::printf("kernel %s\nlanes %s\nthreads %u\n", MD5KernelName(MD5Kernel()),
                MD5LaneKernelName(engine.Lanes()), engine.ThreadTarget());
    return 0;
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

// The page's options a command line sets before its other arguments: "--subfolders",
// "--relative", "--not-in-list" and "--mask MASK", those of allowed. Returns the arguments after
// them; nothing when an option is not allowed or lacks its value.
std::optional<int> takeOptions(THeadlessPage& page, int count, char** arguments,
                               const std::vector<std::string>& allowed) {
    int taken = 0;
    for (; taken < count && std::string_view(arguments[taken]).starts_with("--"); ++taken) {
        const std::string option = arguments[taken];
        if (std::find(allowed.begin(), allowed.end(), option) == allowed.end())
            return std::nullopt;
        if (option == "--subfolders")
            page.includeSubfolders = true;
        else if (option == "--relative")
            page.relativePaths = true;
        else if (option == "--not-in-list")
            page.reportNotInList = true;
        else if (option == "--mask" && taken + 1 < count)
            page.mask = arguments[++taken];
        else
            return std::nullopt;
    }
    return taken;
}

int createList(int count, char** arguments) {
    THeadlessPage page;
    const std::optional<int> options =
        takeOptions(page, count, arguments, {"--subfolders", "--relative", "--mask"});
    if (!options)
        return usage();
    count -= *options;
    arguments += *options;
    // Below the folder every file is taken: no names to choose.
    if (count < 2 || (page.includeSubfolders && count > 2))
        return usage();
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

int verifyList(int count, char** arguments) {
    THeadlessPage page;
    const std::optional<int> options = takeOptions(page, count, arguments, {"--not-in-list"});
    if (!options || count - *options != 1)
        return usage();
    page.prompts.fileNames.push_back(arguments[*options]);
    const bool clean = page.Run(VerifyBtnClick);
    for (std::size_t row = 0; row < page.results.rows.size(); ++row) {
        const int marker = page.MarkerOf(static_cast<int>(row));
        const char* name = marker == MarkerOk      ? "ok"
                           : marker == MarkerError ? "error"
                           : marker == MarkerNew   ? "new"
                                                   : "-";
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

// The paths below the folder a creation run over its subfolders takes, as find prints its own.
int walkTree(int count, char** arguments) {
    THeadlessPage page;
    const std::optional<int> options = takeOptions(page, count, arguments, {"--mask"});
    if (!options || count - *options != 1)
        return usage();
    std::string top;
    TTreeFiles tree;
    try {
        top = CanonicalFolder(arguments[*options]);
        tree = WalkFiles(top, page.mask);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n%s\n", error.what(), arguments[*options]);
        return 2;
    }
    const std::string prefix = top == "/" ? top : top + "/";
    // Written in pieces, as find writes its lines through its buffer.
    std::string text;
    text.reserve(1 << 16);
    for (const std::string& name : tree.names) {
        text.append(prefix).append(name).append("\n");
        if (text.size() >= (1 << 16) - 8192) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (tree.unreadFolders > 0)
        std::fprintf(stderr, "%d folder(s) could not be read.\n", tree.unreadFolders);
    return tree.unreadFolders > 0 ? 1 : 0;
}

// Hands the command line over to sumbrook-bench-more, beside this binary.
int handOver(char** argv) {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        std::perror("/proc/self/exe");
        return 2;
    }
    path.resize(static_cast<std::size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + "sumbrook-bench-more";
    std::fflush(stdout);
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(errno));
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
    if (mode == "create")
        return createList(argc - 2, argv + 2);
    if (mode == "verify")
        return verifyList(argc - 2, argv + 2);
    if (mode == "walk")
        return walkTree(argc - 2, argv + 2);
    if (mode == "verify-mixed")
        return handOver(argv);
    if (mode == "export")
        return handOver(argv);
    if (mode == "kernel" && argc == 2)
        return printKernel();
    if (mode == "speed")
        return handOver(argv);
    return usage();
}
