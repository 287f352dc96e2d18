// sumbrook-bench speed [PART...]: our speed against the reference, side by side, as ratios.
//   feed        our MD5, and its lane kernels, against OpenSSL's over bytes in memory, in this
//               process
//   start-up    digest of an empty file against md5sum of it: what starting a run costs
//   one-file    digest of one file of 1 GiB against md5sum of it
//   many-small  create and verify over 10,000 files of 4 KiB against md5sum and md5sum -c, also on
//               every processor, and against the limit
//   many-tiny   the same over 100,000 files of 1 KiB
//   many-large  the same over 200 files of 20 MiB, and the creation run's peak resident size
//   walk        the walk of a creation run over the subfolders of a tree of 100,000 files
//               against find FOLDER -type f over it
//   not-in-list verify --not-in-list against verify of the same list of a tree of 10,000 files
//               of 4 KiB: what looking for the files the list does not name costs
// Every part but feed times whole processes on both sides, this tool's own binary with the same
// command lines a user gives it against GNU md5sum, each started the same way and timed from its
// start to its end, so that start-up, the folder's listing and writing the list count on our side
// as they do on theirs. The creation and verification runs are also timed against two md5sum
// processes side by side over the two halves of the files: what md5sum gives a user of two
// cores who splits the files. The small files' runs are also timed against md5sum on every
// processor this process may use (N, as nproc counts them): the creation run against
// find FOLDER -type f -print0 | xargs -0 -PN md5sum, the verification against N md5sum -c side by
// side over N parts of the list; and against the limit, sumbrook-bench-limit, which opens, reads
// and MD5s the same files on N threads and does nothing else: the best this machine can do,
// printed as "limit <what> min <r> median <r> seconds <limit's> ours <ours>", the ratios its time
// over ours (1 would be as fast as the machine allows). The files come from the page cache: each
// side reads them once before the clock starts.
#include "BenchSupport.h"
#include "digest/MD5Hash.h"
#include "digest/MD5Kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sumbrook {

namespace bench {
// The lane kernels' feeds against OpenSSL (LaneFeedMode.cpp), part of feed.
void CompareLaneFeeds();
} // namespace bench

namespace {

using bench::TCommand;

// Best of several alternating runs of each side; returns their time over ours.
double compareBest(const std::function<void()>& ours, const std::function<void()>& theirs,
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

// The hashing alone, in memory: nothing of a process or a file is in these figures.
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
        bench::PrintRatio(std::string("feed-") + c.name + "-vs-openssl", compareBest(ours, theirs));
        if (hasVector) {
            for (const TMD5Kernel kernel : {TMD5Kernel::Scalar, TMD5Kernel::Avx512VL}) {
                SetMD5Kernel(kernel);
                bench::PrintRatio(std::string("feed-") + c.name + "-" + MD5KernelName(kernel) +
                                      "-vs-openssl",
                                  compareBest(ours, theirs));
            }
            SetMD5Kernel(chosen);
        }
    }
    bench::CompareLaneFeeds();
}

// The pairs each case is timed in: enough for a steady median, few enough that the whole set
// stays within minutes on two cores (md5sum reads about 600 MB/s there).
constexpr int StartUpPairs = 200;
constexpr int OneFilePairs = 8;
constexpr int ManySmallPairs = 12;
constexpr int ManyTinyPairs = 8;
constexpr int ManyLargePairs = 6;
constexpr int WalkPairs = 12;
constexpr int NotInListPairs = 12;

// A program beside this binary, sumbrook-bench or the limit: our side runs as the program a user
// starts, with all its start-up. It is started through a descriptor held open on it, so that a
// build that replaces the file in the middle of the measurement does not swap another program in.
// The descriptor stays open across exec, so that a process between (GNU time) can start the tool
// by that name too.
std::string besideThisTool(const char* name) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string tool = (self.parent_path() / name).string();
    const int fd = ::open(tool.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + tool);
    return "/proc/self/fd/" + std::to_string(fd);
}

// A timed run of commands that must all succeed: a run that failed measured nothing.
double timed(const std::vector<TCommand>& commands) {
    const bench::TTimedRun run = bench::RunTimed(commands);
    if (!run.exitedZero) {
        std::string command;
        for (const std::string& argument : commands.front().arguments)
            command += (command.empty() ? "" : " ") + argument;
        throw std::runtime_error(command.substr(0, 200) + " did not end with exit code 0");
    }
    return run.seconds;
}

// The processors this process may use, as nproc counts them: its affinity mask.
unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

void printMachine(const std::string& tool) {
    std::string model = "unknown";
    std::ifstream cpuInfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuInfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 1);
            model.erase(0, model.find_first_not_of(" \t"));
            break;
        }
    }
    std::printf("processor %s\n", model.c_str());
    std::printf("cores %u\n", std::thread::hardware_concurrency());
    // What the runs timed here choose, asked of a fresh process as each of theirs chooses it.
    std::string kernel = bench::OutputOf({tool, "kernel"});
    for (std::size_t start = 0; start < kernel.size();) {
        const std::size_t end = std::min(kernel.find('\n', start), kernel.size());
        std::printf("sumbrook-bench kernel: %s\n", kernel.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::printf("nproc %u\n", usableProcessors());
    std::fflush(stdout);
}

// count files of size bytes each, of content of its own, in the new folder given; written through
// to the disk, so that no write-back runs while the clock does.
std::vector<std::string> makeFiles(const std::string& folder, int count, std::uint64_t size) {
    if (::mkdir(folder.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/file%05d.bin", i);
        paths.push_back(folder + name);
        bench::WriteRandomFile(paths.back(), size, (size << 20) + static_cast<std::uint64_t>(i));
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    return paths;
}

// The peak resident size of command, in KiB: its ru_maxrss, as GNU time reads it from wait4.
// Not ours: a child counts no less than its parent's high-water mark when it was started (the
// kernel hands that on through the exec), and this tool is several times md5sum's size; time,
// small itself, starts the command from its own small process.
long peakResidentKiB(const TCommand& command, const std::string& scratch) {
    TCommand measured = command;
    measured.arguments.insert(measured.arguments.begin(), {"time", "-f", "%M", "-o", scratch});
    timed({measured});
    std::ifstream report(scratch);
    long kiB = 0;
    if (!(report >> kiB) || kiB <= 0)
        throw std::runtime_error("GNU time gave no peak resident size in " + scratch);
    return kiB;
}

std::vector<std::string> withPrefix(std::vector<std::string> prefix,
                                    std::vector<std::string>::const_iterator begin,
                                    std::vector<std::string>::const_iterator end) {
    prefix.insert(prefix.end(), begin, end);
    return prefix;
}

// The lines of a text file, each without its line feed.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

void writeLines(const std::string& path, std::vector<std::string>::const_iterator begin,
                std::vector<std::string>::const_iterator end) {
    std::ofstream file(path);
    for (auto line = begin; line != end; ++line)
        file << *line << '\n';
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

// The paths, each ended by a NUL, for xargs -0 -a.
void writeNames(const std::string& path, std::vector<std::string>::const_iterator begin,
                std::vector<std::string>::const_iterator end) {
    std::ofstream file(path);
    for (auto name = begin; name != end; ++name)
        file << *name << '\0';
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

// A set of files the creation and verification runs are timed over.
struct TRunSet {
    std::string label;
    int count = 0;
    std::uint64_t size = 0;
    int pairs = 0;
    // Also the creation run's peak resident size.
    bool showPeak = false;
    // Also against md5sum on every processor and against the limit.
    bool everyProcessor = false;
    // More names than one command line holds (a quarter of the stack's limit, 2 MiB under the
    // usual 8 MiB): md5sum takes them through xargs -0 from a file, one md5sum process after
    // another, as a user of that many files has to.
    bool namesThroughXargs = false;
};

// The limit's run against ours, printed as a "limit" line: its time over ours.
void compareLimit(const std::string& what, const std::function<double()>& ours,
                  const std::function<double()>& limit, int pairs) {
    const bench::TPairFigures figures = bench::MeasurePairs(ours, limit, pairs);
    std::fprintf(stderr, "limit %s: %d pairs, median ours %.4f s, limit %.4f s\n", what.c_str(),
                 pairs, figures.oursSeconds, figures.theirsSeconds);
    std::printf("limit %s min %.3f median %.3f seconds %.4f ours %.4f\n", what.c_str(),
                figures.minRatio, figures.medianRatio, figures.theirsSeconds, figures.oursSeconds);
    std::fflush(stdout);
}

// The limit's lines, sorted, must be md5sum's: the limit digests what md5sum does.
void checkLimit(const std::string& limit, const std::string& folder, const std::string& theirList) {
    std::vector<std::string> limitLines;
    const std::string text = bench::OutputOf({limit, "--print", folder});
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        limitLines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> theirLines = linesOf(theirList);
    std::sort(limitLines.begin(), limitLines.end());
    std::sort(theirLines.begin(), theirLines.end());
    if (limitLines.empty() || limitLines != theirLines)
        throw std::runtime_error("the limit's digests of " + folder + " differ from md5sum's");
}

// The creation and verification runs over a set's files in folder, ours against md5sum alone and
// against two md5sum processes side by side over the two halves of the files; for the sets that
// ask, also against md5sum on every processor and against the limit.
void compareRuns(const std::string& tool, const std::string& limit, const std::string& work,
                 const TRunSet& set) {
    const std::string& label = set.label;
    const std::string folder = work + "/" + label;
    const std::vector<std::string> paths = makeFiles(folder, set.count, set.size);
    const auto half = paths.begin() + set.count / 2;
    const std::string ourList = work + "/" + label + "-ours.md5";
    const std::string theirList = work + "/" + label + "-theirs.md5";
    const std::string firstList = work + "/" + label + "-first.md5";
    const std::string secondList = work + "/" + label + "-second.md5";
    const std::string everyList = work + "/" + label + "-every.md5";
    const unsigned processors = usableProcessors();

    const std::vector<TCommand> createOurs = {{{tool, "create", ourList, folder}}};
    std::vector<TCommand> createTheirs, createTwo;
    if (set.namesThroughXargs) {
        const std::string allNames = work + "/" + label + "-all.names";
        const std::string firstNames = work + "/" + label + "-first.names";
        const std::string secondNames = work + "/" + label + "-second.names";
        writeNames(allNames, paths.begin(), paths.end());
        writeNames(firstNames, paths.begin(), half);
        writeNames(secondNames, half, paths.end());
        createTheirs = {{{"xargs", "-0", "-a", allNames, "md5sum"}, theirList}};
        createTwo = {{{"xargs", "-0", "-a", firstNames, "md5sum"}, firstList},
                     {{"xargs", "-0", "-a", secondNames, "md5sum"}, secondList}};
    } else {
        createTheirs = {{withPrefix({"md5sum"}, paths.begin(), paths.end()), theirList}};
        createTwo = {{withPrefix({"md5sum"}, paths.begin(), half), firstList},
                     {withPrefix({"md5sum"}, half, paths.end()), secondList}};
    }
    // The shell's one-liner, as a user types it with $(nproc) worked out.
    const std::vector<TCommand> createEvery = {
        {{"sh", "-c", "find \"$1\" -type f -print0 | xargs -0 -P\"$2\" md5sum", "sh", folder,
          std::to_string(processors)},
         everyList}};
    // Both sides check the same list, ours (md5sum takes its lines); the two halves check the
    // lists their own runs wrote.
    const std::vector<TCommand> verifyOurs = {{{tool, "verify", ourList}}};
    const std::vector<TCommand> verifyTheirs = {{{"md5sum", "-c", ourList}}};
    const std::vector<TCommand> verifyTwo = {{{"md5sum", "-c", firstList}},
                                             {{"md5sum", "-c", secondList}}};
    const std::vector<TCommand> runLimit = {{{limit, folder}}};

    // Each side reads every file once before the clock starts; these runs also write the lists
    // the verifications check, and md5sum -c passing ours says that ours is right.
    timed(createOurs);
    timed(createTheirs);
    timed(createTwo);
    timed(verifyTheirs);

    // Our list in as many parts as there are processors, of as many lines each as can be, for
    // as many md5sum -c side by side.
    std::vector<TCommand> verifyEvery;
    if (set.everyProcessor) {
        timed(createEvery);
        checkLimit(limit, folder, theirList);
        timed(runLimit);
        const std::vector<std::string> lines = linesOf(ourList);
        for (unsigned part = 0; part < processors; ++part) {
            const std::string partList =
                work + "/" + label + "-part" + std::to_string(part) + ".md5";
            writeLines(partList, lines.begin() + lines.size() * part / processors,
                       lines.begin() + lines.size() * (part + 1) / processors);
            verifyEvery.push_back({{"md5sum", "-c", partList}});
        }
        timed(verifyEvery);
    }

    const std::string what = label + "-vs-";
    bench::ComparePairs(
        "create-" + what + "md5sum", [&] { return timed(createOurs); },
        [&] { return timed(createTheirs); }, set.pairs);
    bench::ComparePairs(
        "create-" + what + "2-md5sum", [&] { return timed(createOurs); },
        [&] { return timed(createTwo); }, set.pairs);
    bench::ComparePairs(
        "verify-" + what + "md5sum-c", [&] { return timed(verifyOurs); },
        [&] { return timed(verifyTheirs); }, set.pairs);
    bench::ComparePairs(
        "verify-" + what + "2-md5sum-c", [&] { return timed(verifyOurs); },
        [&] { return timed(verifyTwo); }, set.pairs);
    if (set.everyProcessor) {
        bench::ComparePairs(
            "create-" + what + "xargs-nproc-md5sum", [&] { return timed(createOurs); },
            [&] { return timed(createEvery); }, set.pairs);
        bench::ComparePairs(
            "verify-" + what + "nproc-md5sum-c", [&] { return timed(verifyOurs); },
            [&] { return timed(verifyEvery); }, set.pairs);
        compareLimit(
            "create-" + label, [&] { return timed(createOurs); }, [&] { return timed(runLimit); },
            set.pairs);
        compareLimit(
            "verify-" + label, [&] { return timed(verifyOurs); }, [&] { return timed(runLimit); },
            set.pairs);
    }
    if (set.showPeak) {
        const std::string scratch = work + "/peak";
        std::printf("peak-rss create-%s KiB %ld\n", label.c_str(),
                    peakResidentKiB(createOurs.front(), scratch));
        std::printf("peak-rss create-%s-md5sum KiB %ld\n", label.c_str(),
                    peakResidentKiB(createTheirs.front(), scratch));
    }
    std::filesystem::remove_all(folder);
}

// A tree levels deep of ten folders in each folder, each folder of the last level holding
// perFolder files of size bytes (three levels: 1,000 × perFolder files in 1,110 folders).
// Written through to the disk, as makeFiles does.
void makeTree(const std::string& top, int levels, int perFolder, std::uint64_t size) {
    std::vector<std::string> folders = {top};
    for (int level = 0; level < levels; ++level) {
        std::vector<std::string> deeper;
        for (const std::string& folder : folders)
            for (int i = 0; i < 10; ++i)
                deeper.push_back(folder + "/folder" + std::to_string(i));
        folders = std::move(deeper);
    }
    std::filesystem::create_directories(top);
    std::uint64_t seed = 0;
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < perFolder; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/file%04d.bin", i);
            bench::WriteRandomFile(folder + name, size, ++seed);
        }
    }
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The walk below a folder as a creation run over its subfolders makes it, against find listing
// the same files. Both print every path, to /dev/null; the folders are in the cache from the
// first runs on.
void compareWalk(const std::string& tool, const std::string& work) {
    const std::string top = work + "/tree-100000";
    makeTree(top, 3, 100, 0);
    const std::vector<TCommand> ours = {{{tool, "walk", top}}};
    const std::vector<TCommand> theirs = {{{"find", top, "-type", "f"}}};
    // Both sides find the same files, whatever their order.
    std::vector<std::string> found[2];
    for (int side = 0; side < 2; ++side) {
        const std::string text = bench::OutputOf((side == 0 ? ours : theirs).front().arguments);
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            found[side].push_back(text.substr(start, end - start));
            start = end + 1;
        }
        std::sort(found[side].begin(), found[side].end());
    }
    if (found[0].size() != 100000 || found[0] != found[1])
        throw std::runtime_error("walk of " + top + " differs from find's");
    bench::ComparePairs(
        "walk-100000-vs-find", [&] { return timed(ours); }, [&] { return timed(theirs); },
        WalkPairs, "walk", "find");
    std::filesystem::remove_all(top);
}

// A verification that also looks for the files its list does not name, against the same
// verification without: more than 1/1.1 = 0.91 keeps the search within a tenth of the run.
void compareNotInList(const std::string& tool, const std::string& work) {
    const std::string top = work + "/tree-10000x4KiB";
    const std::string list = work + "/tree-10000x4KiB.md5";
    makeTree(top, 2, 100, 4096);
    timed({{{tool, "create", "--subfolders", list, top}}});
    const std::vector<TCommand> ours = {{{tool, "verify", "--not-in-list", list}}};
    const std::vector<TCommand> theirs = {{{tool, "verify", list}}};
    timed(ours);
    timed(theirs);
    bench::ComparePairs(
        "verify-not-in-list-10000x4KiB-vs-verify", [&] { return timed(ours); },
        [&] { return timed(theirs); }, NotInListPairs, "with", "without");
    std::filesystem::remove_all(top);
}

void compareOneFile(const std::string& tool, const std::string& work) {
    const std::string path = makeFiles(work + "/one-file", 1, std::uint64_t{1} << 30).front();
    const std::vector<TCommand> ours = {{{tool, "digest", path}}};
    const std::vector<TCommand> theirs = {{{"md5sum", path}}};
    // Read once by each side, which must agree on the digest.
    std::string ourLine = bench::OutputOf(ours.front().arguments);
    const std::string theirLine = bench::OutputOf(theirs.front().arguments);
    ourLine = ourLine.substr(0, 32);
    for (char& c : ourLine)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ourLine.size() != 32 || theirLine.compare(0, 32, ourLine) != 0)
        throw std::runtime_error("digest of " + path + " differs from md5sum's");
    bench::ComparePairs(
        "digest-1GiB-vs-md5sum", [&] { return timed(ours); }, [&] { return timed(theirs); },
        OneFilePairs);
    std::filesystem::remove_all(work + "/one-file");
}

void compareStartUp(const std::string& tool, const std::string& work) {
    const std::string path = work + "/empty";
    bench::WriteRandomFile(path, 0, 0);
    const std::vector<TCommand> ours = {{{tool, "digest", path}}};
    const std::vector<TCommand> theirs = {{{"md5sum", path}}};
    timed(ours);
    timed(theirs);
    bench::ComparePairs(
        "start-up-vs-md5sum", [&] { return timed(ours); }, [&] { return timed(theirs); },
        StartUpPairs);
}

} // namespace

int RunSpeedMode(const std::vector<std::string>& named) {
    const std::vector<std::string> known = {"feed",      "start-up",   "one-file", "many-small",
                                            "many-tiny", "many-large", "walk",     "not-in-list"};
    // The names of earlier parts: file was the one file, runs the creation and verification runs.
    std::vector<std::string> parts;
    for (const std::string& name : named) {
        if (name == "file")
            parts.push_back("one-file");
        else if (name == "runs")
            parts.insert(parts.end(), {"many-small", "many-large"});
        else if (std::find(known.begin(), known.end(), name) != known.end())
            parts.push_back(name);
        else {
            std::fprintf(stderr,
                         "sumbrook-bench speed: no part named %s (parts: feed, start-up, "
                         "one-file, many-small, many-tiny, many-large, walk, not-in-list, "
                         "window)\n",
                         name.c_str());
            return 2;
        }
    }
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    try {
        const std::string tool = besideThisTool("sumbrook-bench");
        printMachine(tool);
        if (wanted("feed"))
            compareFeeds();
        const bench::TWorkFolder work("sumbrook-speed");
        if (wanted("start-up"))
            compareStartUp(tool, work.Path());
        if (wanted("one-file"))
            compareOneFile(tool, work.Path());
        const std::string limit = wanted("many-small") || wanted("many-tiny")
                                      ? besideThisTool("sumbrook-bench-limit")
                                      : "";
        if (wanted("many-small"))
            compareRuns(tool, limit, work.Path(),
                        {"10000x4KiB", 10000, 4096, ManySmallPairs, false, true, false});
        if (wanted("many-tiny"))
            compareRuns(tool, limit, work.Path(),
                        {"100000x1KiB", 100000, 1024, ManyTinyPairs, false, true, true});
        if (wanted("many-large"))
            compareRuns(tool, limit, work.Path(),
                        {"200x20MiB", 200, 20u << 20, ManyLargePairs, true, false, false});
        if (wanted("walk"))
            compareWalk(tool, work.Path());
        if (wanted("not-in-list"))
            compareNotInList(tool, work.Path());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sumbrook-bench speed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace sumbrook
