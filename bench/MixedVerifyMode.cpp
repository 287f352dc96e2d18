// sumbrook-bench verify-mixed [N]: verifies a list of N entries (100,000 unless given) that mixes
// unchanged, changed, missing and unreadable files, checks that every entry is reported exactly
// once, in its own row, with the right status and marker, and prints the run's time, the peak
// resident size and, side by side, GNU md5sum -c on the same list without the entries it would
// hang on.
#include "BenchSupport.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/ListFormat.h"
#include "platform/FileHandle.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {

namespace {

enum class TKind { Ok, Changed, Missing, Fifo, Locked };

// Six in ten unchanged, then one each of changed, missing, a FIFO and a file another holder
// keeps locked (the last two are both unreadable).
TKind kindOf(long index) {
    switch (index % 10) {
    case 6:
        return TKind::Changed;
    case 7:
        return TKind::Missing;
    case 8:
        return TKind::Fifo;
    case 9:
        return TKind::Locked;
    default:
        return TKind::Ok;
    }
}

std::string_view statusOf(TKind kind) {
    switch (kind) {
    case TKind::Ok:
        return StatusOk;
    case TKind::Changed:
        return StatusChanged;
    case TKind::Missing:
        return StatusMissing;
    default:
        return StatusUnreadable;
    }
}

// The reference digest, from OpenSSL rather than our own code.
std::string referenceDigest(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0F];
    }
    return text;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

// A folder of files and the two lists over them, removed at the end.
class TMixedFolder {
public:
    explicit TMixedFolder(long count) {
        char pattern[] = "/tmp/sumbrook-mixed-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        m_root = pattern;
        listPath = m_root + "/mixed.md5";
        referenceListPath = m_root + "/reference.md5";

        std::string list, referenceList;
        for (const std::string& line : HeaderLines())
            list += line + "\r\n";
        for (long i = 0; i < LockedFiles; ++i)
            lockFile(m_root + "/locked-" + std::to_string(i) + ".bin");

        for (long i = 0; i < count; ++i) {
            const std::string folder = m_root + "/" + std::to_string(i / 1000);
            if (i % 1000 == 0)
                ::mkdir(folder.c_str(), 0755);
            const TKind kind = kindOf(i);
            std::string path = folder + "/entry-" + std::to_string(i) + ".bin";
            std::string bytes = "entry " + std::to_string(i) + "\n";
            bytes.append(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26));
            std::string listed = referenceDigest(bytes);
            switch (kind) {
            case TKind::Ok:
                writeBytes(path, bytes);
                break;
            case TKind::Changed:
                writeBytes(path, bytes + "!");
                break;
            case TKind::Missing:
                break;
            case TKind::Fifo:
                ::mkfifo(path.c_str(), 0644);
                break;
            case TKind::Locked:
                path = m_root + "/locked-" + std::to_string(i / 10 % LockedFiles) + ".bin";
                listed = referenceDigest(std::string(ReadLockedContent));
                break;
            }
            const std::string line = EntryLine(listed, path) + "\r\n";
            list += line;
            if (kind != TKind::Fifo)
                referenceList += line;
            expected.push_back(std::string(statusOf(kind)) + ": " + path);
            expectedError.push_back(kind != TKind::Ok);
        }
        writeBytes(listPath, list);
        writeBytes(referenceListPath, referenceList);
    }
    TMixedFolder(const TMixedFolder&) = delete;
    TMixedFolder& operator=(const TMixedFolder&) = delete;
    ~TMixedFolder() {
        m_locks.clear();
        bench::RunQuietly({"rm", "-rf", m_root});
    }

    std::string listPath;
    std::string referenceListPath;
    std::vector<std::string> expected; // each row's text, in order
    std::vector<bool> expectedError;   // each row's marker

private:
    static constexpr long LockedFiles = 64;
    static constexpr std::string_view ReadLockedContent = "locked by another holder\n";

    // Held with an exclusive lock on an open file of its own, as another program would.
    void lockFile(const std::string& path) {
        writeBytes(path, std::string(ReadLockedContent));
        TFileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!handle.IsOpen() || ::flock(handle.Fd(), LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "cannot lock %s\n", path.c_str());
            std::exit(2);
        }
        m_locks.push_back(std::move(handle));
    }

    std::string m_root;
    std::vector<TFileHandle> m_locks;
};

// Counts the rows that differ from what was expected, printing the first few.
long countWrongRows(const THeadlessPage& page, const TMixedFolder& folder) {
    long wrong = 0;
    const std::size_t rows = page.results.rows.size();
    if (rows != folder.expected.size()) {
        std::printf("%zu rows for %zu entries\n", rows, folder.expected.size());
        ++wrong;
    }
    for (std::size_t row = 0; row < std::min(rows, folder.expected.size()); ++row) {
        const int marker = page.MarkerOf(static_cast<int>(row));
        const bool right = page.results.rows[row] == folder.expected[row] &&
                           marker == (folder.expectedError[row] ? MarkerError : MarkerOk);
        if (!right && ++wrong <= 5)
            std::printf("row %zu: \"%s\", expected \"%s\"\n", row, page.results.rows[row].c_str(),
                        folder.expected[row].c_str());
    }
    return wrong;
}

} // namespace

int RunMixedVerifyMode(int argc, char** argv) {
    const long count = argc > 0 ? std::strtol(argv[0], nullptr, 10) : 100000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: sumbrook-bench verify-mixed [N]\n");
        return 2;
    }
    const TMixedFolder folder(count);
    long errors = 0;
    for (const bool error : folder.expectedError)
        errors += error ? 1 : 0;

    const long residentBefore = bench::PeakResidentKiB();
    long wrong = 0;
    double ours = 1e300;
    for (int round = 0; round < 2; ++round) {
        THeadlessPage page;
        page.prompts.fileNames.push_back(folder.listPath);
        bool clean = true;
        ours = std::min(ours, bench::Seconds([&] { clean = page.Run(VerifyBtnClick); }));
        wrong += countWrongRows(page, folder);
        if (!clean || page.ErrorCount != errors || page.label6.text != std::to_string(errors)) {
            std::printf("the run ended with %d errors counted (\"%s\"), expected %ld\n",
                        page.ErrorCount, page.label6.text.c_str(), errors);
            ++wrong;
        }
    }
    const long residentAfter = bench::PeakResidentKiB();
    double theirs = 1e300;
    for (int round = 0; round < 2; ++round)
        theirs = std::min(theirs, bench::Seconds([&] {
                              bench::RunQuietly({"md5sum", "-c", folder.referenceListPath});
                          }));

    std::printf("verified %ld entries (%ld errors) in %.3f s; peak resident size %ld KiB "
                "(%ld KiB once the files were made)\n",
                count, errors, ours, residentAfter, residentBefore);
    bench::PrintRatio("verify-mixed-" + std::to_string(count) + "-vs-md5sum-c", theirs / ours);
    if (wrong != 0) {
        std::printf("%ld rows reported wrongly\n", wrong);
        return 1;
    }
    std::printf("every entry reported exactly once with its status\n");
    return 0;
}

} // namespace sumbrook
