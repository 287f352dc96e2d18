#include "ScriptRuns.h"

#include "RunTexts.h"
#include "StartArguments.h"
#include "digest/FileDigest.h"
#include "lists/FileList.h"
#include "lists/ListFormat.h"
#include "lists/ReplacedFile.h"
#include "lists/Runs.h"
#include "platform/ErrorReport.h"
#include "platform/InOutError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdio_ext.h>
#include <sys/stat.h>

namespace sumbrook {

namespace {

// Set by SIGINT and SIGTERM while a script's run goes on; the first signal's number is kept.
std::atomic<bool> stopSignalled{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler sets them");

extern "C" void takeStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    stopSignalled.store(true, std::memory_order_relaxed);
}

// SIGINT and SIGTERM stop the run going on instead of ending the program in the middle of it:
// the rows printed so far reach the output, a list being written is not, and once the run has
// ended (within two seconds, whatever a read does) the program ends by the same signal, so the
// shell that started it sees it interrupted. The handlers replaced are put back at the end.
class TStopSignals {
public:
    TStopSignals() {
        struct sigaction action {};
        action.sa_handler = takeStopSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // A signal the program was started ignoring (a background job's SIGINT) stays ignored.
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            if (::sigaction(Signals[i], nullptr, &m_replaced[i]) == 0 &&
                m_replaced[i].sa_handler != SIG_IGN)
                ::sigaction(Signals[i], &action, nullptr);
    }
    ~TStopSignals() {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &m_replaced[i], nullptr);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Whether a signal was caught.
    static bool Caught() { return stopSignalled.load(std::memory_order_relaxed); }
    // Ends the process by the signal caught, everything printed handed over first; returns the
    // exit status a shell would show (128 + its number) only if the process outlives it.
    static int EndBySignal() {
        const int signal = stopSignal.load(std::memory_order_relaxed);
        std::fflush(nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigemptyset(&standard.sa_mask);
        ::sigaction(signal, &standard, nullptr);
        ::raise(signal);
        return 128 + signal;
    }

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM};
    struct sigaction m_replaced[std::size(Signals)]{};
};

void printLine(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

// "sumbrook: write error", and the reason when it is known.
void printWriteError(std::FILE* err, int error) {
    printLine(err, std::string("sumbrook: write error") +
                       (error > 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

// The output a run prints its rows and final messages to. The first of its writes that fails is
// kept with its reason, since a later write or flush would lose it, and reported once the run
// ends.
class TOutput {
public:
    explicit TOutput(std::FILE* stream)
        : m_stream(stream) {}

    void PrintLine(std::string_view text) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), m_stream) != text.size() ||
            std::fputc('\n', m_stream) == EOF)
            noteFailure();
    }
    void Flush() {
        errno = 0;
        if (std::fflush(m_stream) != 0)
            noteFailure();
    }
    // Flushes, and when a write failed, says so on err and makes status 2. The failure is then
    // cleared from the stream, so that its close reports only what is new.
    int Finish(std::FILE* err, int status) {
        Flush();
        if (!m_failed && std::ferror(m_stream) == 0)
            return status;
        printWriteError(err, m_error);
        std::clearerr(m_stream);
        m_failed = false;
        return 2;
    }

private:
    void noteFailure() {
        if (!m_failed)
            m_error = errno;
        m_failed = true;
    }

    std::FILE* m_stream;
    bool m_failed = false;
    int m_error = 0;
};

// A message to err comes after every row printed before it, even where both streams meet.
void printMessage(TOutput& out, std::FILE* err, const std::string& text) {
    out.Flush();
    printLine(err, "sumbrook: " + text);
}

// A verification's rows printed in md5sum's words as they come, so a long list shows them at once
// and no row is kept; its messages go to standard error, unless nothing is to be printed.
class TCheckSink final : public TRunSink {
public:
    TCheckSink(TOutput& out, std::FILE* err, TCheckOutput output, std::string list)
        : m_out(out)
        , m_err(err)
        , m_output(output)
        , m_list(std::move(list)) {}

    void Row(const TResultRow& row) override {
        std::string printed;
        switch (row.kind) {
        case TRowKind::Ok:
            printed = row.shown + ": OK";
            break;
        case TRowKind::Changed:
            printed = row.shown + ": FAILED";
            break;
        case TRowKind::Missing:
        case TRowKind::Unreadable:
            printed = row.shown + ": FAILED open or read";
            break;
        case TRowKind::Unrecognised:
            printed = m_list + ": FAILED unrecognised " + row.shown;
            break;
        case TRowKind::NotAList:
            printed = m_list + ": FAILED not a checksum list";
            break;
        case TRowKind::NotInList:
            printed = row.shown + ": not in the list";
            break;
        }
        if (m_output == TCheckOutput::Rows ||
            (IsError(row.kind) && m_output == TCheckOutput::Failures))
            m_out.PrintLine(printed);
    }
    void Entry(const TCreationEntry&) override {}
    void Unreadable(const std::string& path) override { tell(UnableToOpenMessage(path)); }
    void Ended(const TCheckSummary& summary) override {
        m_summary = summary;
        if (summary.unreadFolders > 0)
            tell(UnreadFoldersMessage(summary.unreadFolders));
    }
    void Ended(const TCreationEnd&) override {}

    // Whether the list failed: an error, or nothing that proves anything.
    bool Failed() const { return m_summary.Errors() > 0 || m_summary.Rows() == 0; }
    // "LIST: 3 error(s) found: 1 changed, ..." as the verify page's labels have it.
    std::string Summary() const {
        const TSummaryWords words = SummaryWords(m_summary);
        std::string summary = m_list + ": ";
        if (!words.errors.empty())
            summary += words.errors + " ";
        summary += words.status;
        std::vector<std::string> parts;
        const auto part = [&](std::size_t count, const char* what) {
            if (count > 0)
                parts.push_back(std::to_string(count) + " " + what);
        };
        part(m_summary.Count(TRowKind::Changed), "changed");
        part(m_summary.Count(TRowKind::Missing) + m_summary.Count(TRowKind::Unreadable),
             "could not be read");
        part(m_summary.Count(TRowKind::Unrecognised), "unrecognised line(s)");
        part(m_summary.Count(TRowKind::NotAList), "not a checksum list");
        for (std::size_t i = 0; i < parts.size(); ++i)
            summary += (i == 0 ? ": " : ", ") + parts[i];
        return summary;
    }

private:
    void tell(const std::string& text) {
        if (m_output != TCheckOutput::Nothing)
            printMessage(m_out, m_err, text);
    }

    TOutput& m_out;
    std::FILE* m_err;
    TCheckOutput m_output;
    std::string m_list;
    TCheckSummary m_summary;
};

// A creation's messages go to standard error as they come; its end is kept for the report.
class TCreateSink final : public TRunSink {
public:
    TCreateSink(TOutput& out, std::FILE* err)
        : m_out(out)
        , m_err(err) {}

    void Row(const TResultRow&) override {}
    void Entry(const TCreationEntry&) override {}
    void Unreadable(const std::string& path) override {
        printMessage(m_out, m_err, UnableToOpenMessage(path));
    }
    void Ended(const TCheckSummary&) override {}
    void Ended(const TCreationEnd& end) override { this->end = end; }

    TCreationEnd end;

private:
    TOutput& m_out;
    std::FILE* m_err;
};

// Runs a handler and prints the failure that ends it, if any, to err as
// "sumbrook: PATH: MESSAGE", naming the path as the script gave it where it is the one given;
// false when it failed. The window's runs report such a failure in a box; here it ends the list.
bool ranWhole(const std::function<void()>& handler, const std::string& path,
              const std::string& name, TOutput& out, std::FILE* err, bool silent) {
    std::string failure;
    try {
        handler();
        return true;
    } catch (const EInOutError& error) {
        const std::string& named =
            error.Path().empty() || error.Path() == path ? name : error.Path();
        failure = named + ": " + ErrorReportText(error.what());
    } catch (const std::exception& error) {
        failure = name + ": " + ErrorReportText(error.what());
    }
    if (!silent)
        printMessage(out, err, failure);
    return false;
}

// Whether the folder at path is the one open as folder.
bool isSameFolder(const std::string& path, const struct stat& folder) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_dev == folder.st_dev &&
           status.st_ino == folder.st_ino;
}

// Why the list may not be written at list (absolute, without "." steps): it is one of the
// files the run would digest (the same path, or the same file by device and inode), or, unless
// forced, an existing file that is no checksum list. Empty when it may. A folder's run passes
// over the list it writes in that folder, by its name there, as the window's run does.
std::string refusalOf(const std::string& list, const TStartRequest& request,
                      const TCreationJob& job, bool force) {
    struct stat written {};
    const bool exists = ::stat(list.c_str(), &written) == 0;
    const TPathParts parts = SplitPath(list);
    struct stat folder {};
    const bool folderFound = ::stat(job.folder.c_str(), &folder) == 0;
    const bool listInFolder = request.kind == TStartRequest::TKind::OpenFolder && folderFound &&
                              isSameFolder(parts.folder, folder);
    for (const std::string& name : job.names) {
        if (listInFolder && name == parts.name)
            continue;
        const std::string path = request.folder + "/" + name;
        struct stat status {};
        if (path == list || (exists && ::stat(path.c_str(), &status) == 0 &&
                             status.st_dev == written.st_dev && status.st_ino == written.st_ino))
            return list + " is one of the files to list: the list cannot replace it.";
    }
    if (force)
        return {};
    const TReplacedFile replaced = JudgeReplacedFile(list);
    if (replaced.kind == TReplacedKind::NotAList)
        return list + " is not a checksum list: give --force to replace it.";
    if (replaced.kind == TReplacedKind::Unreadable)
        return list + " cannot be read to tell whether it is a checksum list (" + replaced.problem +
               "): give --force to replace it.";
    return {};
}

} // namespace

int CloseOutput(std::FILE* out, std::FILE* err, int status) {
    // A standard output closed before the start that nothing was written to is no failure.
    const bool failed = std::ferror(out) != 0;
    const bool pending = __fpending(out) != 0;
    errno = 0;
    const bool closeFailed = std::fclose(out) != 0;
    const int error = errno;
    if (!failed && !(closeFailed && (pending || error != EBADF)))
        return status;
    printWriteError(err, failed && !closeFailed ? 0 : error);
    return 2;
}

int RunCheck(const std::vector<TListToCheck>& lists, TCheckOutput output, std::FILE* stream,
             std::FILE* err, unsigned jobs) {
    TOutput out(stream);
    const TStopSignals stopSignals;
    TRuns runs;
    runs.DropOn(&stopSignalled);
    int status = 0;
    for (const TListToCheck& list : lists) {
        if (TStopSignals::Caught())
            break;
        TCheckSink sink(out, err, output, list.name);
        if (!ranWhole(
                [&] {
                    runs.Run(TVerificationJob{list.path, false, jobs}, sink);
                },
                list.path, list.name, out, err, output == TCheckOutput::Nothing)) {
            status = 2;
            continue;
        }
        const bool failed = sink.Failed();
        if (failed)
            status = std::max(status, 1);
        if (output == TCheckOutput::Rows || (failed && output == TCheckOutput::Failures))
            printMessage(out, err, sink.Summary());
    }
    if (TStopSignals::Caught()) {
        out.Flush();
        return TStopSignals::EndBySignal();
    }
    return out.Finish(err, status);
}

int RunCreate(const std::string& list, const std::vector<std::string>& paths, bool force,
              std::FILE* stream, std::FILE* err, unsigned jobs) {
    TOutput out(stream);
    const TStartRequest request = ClassifyStart(paths, TStartPlace::CreatePage);
    if (request.kind == TStartRequest::TKind::Refused) {
        printLine(err, "sumbrook: " + request.problem);
        return 2;
    }
    const TStopSignals stopSignals;
    TFileListing listing;
    if (!ranWhole([&] { listing = ListFiles(request.folder); }, request.folder, request.folder, out,
                  err, false))
        return 2;
    TCreationJob job;
    job.folder = listing.folder;
    job.output = list;
    job.threads = jobs;
    // The files named are listed in the file list's order, as the window selects them.
    for (const std::string& name : request.names)
        if (std::find(listing.names.begin(), listing.names.end(), name) == listing.names.end()) {
            printLine(err, "sumbrook: " + request.folder + "/" + name +
                               " cannot be listed: it is hidden or not a regular file.");
            return 2;
        }
    if (request.kind == TStartRequest::TKind::OpenFolder)
        job.names = listing.names;
    else
        for (const std::string& name : listing.names)
            if (std::find(request.names.begin(), request.names.end(), name) != request.names.end())
                job.names.push_back(name);
    if (job.names.empty()) {
        printLine(err, "sumbrook: " + request.folder + " holds no file to list.");
        return 2;
    }
    if (const std::string refusal = refusalOf(list, request, job, force); !refusal.empty()) {
        printLine(err, "sumbrook: " + refusal);
        return 2;
    }
    TRuns runs;
    runs.DropOn(&stopSignalled);
    TCreateSink sink(out, err);
    // A failure is reported as the window reports it, in words of its own.
    bool clean = true;
    try {
        runs.Run(std::move(job), sink);
    } catch (const std::exception& error) {
        printLine(err, "sumbrook: " + ErrorReportText(error));
        clean = false;
    } catch (...) {
        printLine(err, "sumbrook: " + ErrorReportText("Unknown error"));
        clean = false;
    }
    if (TStopSignals::Caught()) {
        printLine(err, "sumbrook: " + list + " was not written: stopped by a signal.");
        return TStopSignals::EndBySignal();
    }
    if (!clean)
        return out.Finish(err, 2);
    // The final message: "N Checksums Created.", and how many files could not be read.
    out.PrintLine(CreationReport(sink.end));
    return out.Finish(err, sink.end.leftOut > 0 || sink.end.unreadFolders > 0 ? 1 : 0);
}

} // namespace sumbrook
