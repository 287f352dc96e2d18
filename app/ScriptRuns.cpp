#include "ScriptRuns.h"

#include "StartArguments.h"
#include "export/ResultLine.h"
#include "lists/CreationRun.h"
#include "lists/HeadlessPage.h"
#include "lists/ListFormat.h"
#include "lists/ReplacedFile.h"
#include "lists/VerificationRun.h"
#include "platform/ErrorReport.h"
#include "platform/InOutError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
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

// The run's messages go to standard error as they come, unless nothing is to be printed.
class TStreamPrompts final : public TScriptedPrompts {
public:
    TStreamPrompts(TOutput& out, std::FILE* err, bool silent)
        : m_out(out)
        , m_err(err)
        , m_silent(silent) {}

    void ShowMessage(const std::string& text) override { print(text); }
    void ShowError(const std::string& text) override { print(text); }

private:
    void print(const std::string& text) const {
        if (!m_silent)
            printMessage(m_out, m_err, text);
    }

    TOutput& m_out;
    std::FILE* m_err;
    bool m_silent;
};

// How the rows of one list came out, for its summary.
struct TRowCounts {
    int changed = 0;
    int unread = 0;
    int unrecognised = 0;
    int notAList = 0;
    int other = 0;
};

// The verify page without a face: each row is printed the moment its marker is put on it, so a
// long list shows its rows as they come and no row is kept. It has no file list.
class TCheckPage final : public TPage {
public:
    TCheckPage(TOutput& out, std::FILE* err, TCheckOutput output, std::string list)
        : m_prompts(out, err, output == TCheckOutput::Nothing)
        , m_out(out)
        , m_output(output)
        , m_list(std::move(list)) {}

    TPrompts& Prompts() override { return m_prompts; }
    void SetBusy(bool) override {}

    std::string FolderPath() const override { return {}; }
    int ItemCount() const override { return 0; }
    bool HasSelection() const override { return false; }
    bool IsSelected(int) const override { return false; }
    std::string ItemName(int) const override { throw std::out_of_range("no file list"); }

    void ClearListing() override {}
    void AppendListing(const std::string&) override {}
    int ListingLineCount() const override { return 0; }
    void SetSaveLabel(const std::string&) override {}

    void ClearResults() override { m_rows = 0; }
    void ClearMarkers() override {}
    void AppendResult(const std::string& line) override {
        m_last = line;
        ++m_rows;
    }
    int ResultLineCount() const override { return m_rows; }
    // Only the newest row is at hand: the others were printed and let go.
    std::string ResultLine(int index) const override {
        if (index != m_rows - 1)
            throw std::out_of_range("only the newest row is kept");
        return m_last;
    }
    void SetMarker(int row, int image) override {
        if (row == m_rows - 1)
            printRow(image);
    }
    std::string ListPath() const override { return m_listPath; }
    void SetListPath(const std::string& path) override { m_listPath = path; }
    void ShowStatus(const std::string& text, std::uint32_t) override { m_status = text; }
    void HideStatus() override { m_status.clear(); }
    void ShowErrorCount(const std::string& text) override { m_errorCount = text; }
    void HideErrorCount() override { m_errorCount.clear(); }

    // "LIST: 3 error(s) found: 1 changed, ..." as the page's labels have it.
    std::string Summary() const {
        std::string summary = m_list + ": ";
        if (!m_errorCount.empty())
            summary += m_errorCount + " ";
        summary += m_status;
        std::vector<std::string> parts;
        const auto part = [&](int count, const char* what) {
            if (count > 0)
                parts.push_back(std::to_string(count) + " " + what);
        };
        part(m_counts.changed, "changed");
        part(m_counts.unread, "could not be read");
        part(m_counts.unrecognised, "unrecognised line(s)");
        part(m_counts.notAList, "not a checksum list");
        part(m_counts.other, "other");
        for (std::size_t i = 0; i < parts.size(); ++i)
            summary += (i == 0 ? ": " : ", ") + parts[i];
        return summary;
    }

private:
    // The row in md5sum's words: the name as the list has it and its verdict.
    void printRow(int image) {
        const TResultLine result = SplitResultLine(m_last);
        const std::string_view status = result.status;
        std::string row;
        bool failed = true;
        if (status == StatusOk) {
            row = result.path + ": OK";
            failed = false;
        } else if (status == StatusChanged) {
            row = result.path + ": FAILED";
            ++m_counts.changed;
        } else if (status == StatusMissing || status == StatusUnreadable) {
            row = result.path + ": FAILED open or read";
            ++m_counts.unread;
        } else if (status == StatusUnrecognised) {
            row = m_list + ": FAILED unrecognised " + result.path;
            ++m_counts.unrecognised;
        } else if (status == StatusNotAList) {
            row = m_list + ": FAILED not a checksum list";
            ++m_counts.notAList;
        } else {
            // A row of a kind this printer does not know keeps the page's words.
            failed = image == MarkerError;
            row = m_list + ": " + (failed ? "FAILED " : "") + m_last;
            if (failed)
                ++m_counts.other;
        }
        if (m_output == TCheckOutput::Rows || (failed && m_output == TCheckOutput::Failures))
            m_out.PrintLine(row);
    }

    TStreamPrompts m_prompts;
    TOutput& m_out;
    TCheckOutput m_output;
    std::string m_list;
    int m_rows = 0;
    std::string m_last;
    std::string m_listPath;
    std::string m_status;
    std::string m_errorCount;
    TRowCounts m_counts;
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
                      const THeadlessPage& page, bool force) {
    struct stat written {};
    const bool exists = ::stat(list.c_str(), &written) == 0;
    const TPathParts parts = SplitPath(list);
    struct stat folder {};
    const bool folderFound = ::stat(page.folder.c_str(), &folder) == 0;
    const bool listInFolder = request.kind == TStartRequest::TKind::OpenFolder && folderFound &&
                              isSameFolder(parts.folder, folder);
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        if (!page.selected[i] || (listInFolder && page.items[i] == parts.name))
            continue;
        const std::string path = request.folder + "/" + page.items[i];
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
             std::FILE* err) {
    TOutput out(stream);
    const TStopSignals stopSignals;
    int status = 0;
    for (const TListToCheck& list : lists) {
        if (TStopSignals::Caught())
            break;
        TCheckPage page(out, err, output, list.name);
        page.DropRunsOn(&stopSignalled);
        if (!ranWhole([&] { VerifyList(page, list.path); }, list.path, list.name, out, err,
                      output == TCheckOutput::Nothing)) {
            status = 2;
            continue;
        }
        const bool failed = page.ErrorCount > 0 || page.ResultLineCount() == 0;
        if (failed)
            status = std::max(status, 1);
        if (output == TCheckOutput::Rows || (failed && output == TCheckOutput::Failures))
            printMessage(out, err, page.Summary());
    }
    if (TStopSignals::Caught()) {
        out.Flush();
        return TStopSignals::EndBySignal();
    }
    return out.Finish(err, status);
}

int RunCreate(const std::string& list, const std::vector<std::string>& paths, bool force,
              std::FILE* stream, std::FILE* err) {
    TOutput out(stream);
    const TStartRequest request = ClassifyStart(paths, TStartPlace::CreatePage);
    if (request.kind == TStartRequest::TKind::Refused) {
        printLine(err, "sumbrook: " + request.problem);
        return 2;
    }
    const TStopSignals stopSignals;
    THeadlessPage page;
    page.DropRunsOn(&stopSignalled);
    if (!ranWhole([&] { page.ListFolder(request.folder); }, request.folder, request.folder, out,
                  err, false))
        return 2;
    if (request.kind == TStartRequest::TKind::OpenFolder)
        page.selected.assign(page.items.size(), true);
    for (const std::string& name : request.names) {
        const auto found = std::find(page.items.begin(), page.items.end(), name);
        if (found == page.items.end()) {
            printLine(err, "sumbrook: " + request.folder + "/" + name +
                               " cannot be listed: it is hidden or not a regular file.");
            return 2;
        }
        page.selected[static_cast<std::size_t>(found - page.items.begin())] = true;
    }
    if (!page.HasSelection()) {
        printLine(err, "sumbrook: " + request.folder + " holds no file to list.");
        return 2;
    }
    if (const std::string refusal = refusalOf(list, request, page, force); !refusal.empty()) {
        printLine(err, "sumbrook: " + refusal);
        return 2;
    }
    page.prompts.fileNames.push_back(list);
    const bool clean = page.Run(CreateBtnClick);
    if (TStopSignals::Caught()) {
        printLine(err, "sumbrook: " + list + " was not written: stopped by a signal.");
        return TStopSignals::EndBySignal();
    }
    for (const std::string& text : page.prompts.errors)
        printLine(err, "sumbrook: " + text);
    for (const std::string& text : page.errorReports)
        printLine(err, "sumbrook: " + text);
    // The final message: "N Checksums Created.", and how many files could not be read.
    for (const std::string& text : page.prompts.messages) {
        if (clean)
            out.PrintLine(text);
        else
            printLine(err, "sumbrook: " + text);
    }
    if (!clean)
        return out.Finish(err, 2);
    const bool allRead =
        page.prompts.errors.empty() &&
        std::none_of(page.prompts.messages.begin(), page.prompts.messages.end(),
                     [](const std::string& text) {
                         return text.find("could not be read") != std::string::npos;
                     });
    return out.Finish(err, allRead ? 0 : 1);
}

} // namespace sumbrook
