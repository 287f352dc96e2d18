/*
 * Test helpers for the export tests: a page that logs busy changes and error reports in one list
 * of events, a runner that forks a child with its own environment and returns the text it
 * produces, a listing of this process's open files under a folder, and a reader that dumps a saved
 * workbook to JSON through python3 and openpyxl. RecordingPage keeps the base page's scripted
 * prompts reachable while its own prompts pointer may be swapped. Its Run installs a reporter only
 * while the one handler runs.
 */
#include "ExportTestSupport.h"

#include "platform/ErrorReport.h"

#include <QJsonDocument>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace sumbrook::test {

// The cast reaches the base page's prompts, which the pointer of the same name hides here;
// scripted is declared first, so it is bound before prompts takes its address.
RecordingPage::RecordingPage()
    : scripted(static_cast<THeadlessPage&>(*this).prompts)
    , prompts(&scripted) {}

void RecordingPage::SetBusy(bool busy) {
    THeadlessPage::SetBusy(busy);
    events.push_back(busy ? "busy on" : "busy off");
}

bool RecordingPage::Run(const std::function<void(THeadlessPage&)>& handler) {
    // errorReports keeps the reports of earlier runs, so success means this run added none, not
    // that the list is empty.
    const std::size_t before = errorReports.size();
    SetErrorReporter([this](const std::string& text) {
        errorReports.push_back(text);
        events.push_back("report: " + text);
    });
    Guarded([&] { handler(*this); });
    // Cleared afterwards, so reports made outside Run are not captured by this page.
    SetErrorReporter(nullptr);
    return errorReports.size() == before;
}

void ShowResults(THeadlessPage& page, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        bool shown = false;
        // Each kind's status text plus ": " is tried as a prefix, and the first match ends the
        // search: with a status text "File OK", the line "File OK: /a" shows a row of that kind
        // for the path "/a".
        for (std::size_t kind = 0; kind < RowKindCount && !shown; ++kind) {
            const TRowKind rowKind = static_cast<TRowKind>(kind);
            const std::string status = std::string(StatusText(rowKind)) + ": ";
            if (line.starts_with(status)) {
                page.ShowRow({rowKind, {}, line.substr(status.size()), 0});
                shown = true;
            }
        }
        if (!shown)
            ADD_FAILURE() << "no status starts the result line " << line;
    }
}

std::string InChild(const std::vector<std::string>& environment,
                    const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                ::unsetenv(entry.c_str());
            else
                ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        std::string result;
        try {
            result = work();
        } catch (const std::exception& error) {
            result = std::string("exception: ") + error.what();
        }
        // A pipe write may take only part of the text, so writing goes on from where it stopped;
        // _exit then ends the child without running exit handlers or the static destructors of its
        // copy of the test process.
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t written = ::write(channel[1], result.data() + done, result.size() - done);
            if (written <= 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent closed its write end above, so the read ends once the child has exited; with that
    // end left open, the read would block forever.
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, or one ending with a nonzero code, adds a note with the raw wait
    // status to whatever text was read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += "\n(child ended with status " + std::to_string(status) + ")";
    return result;
}

std::vector<std::string> OpenFilesIn(const std::string& folder) {
    std::vector<std::string> open;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        throw std::runtime_error("cannot list /proc/self/fd");
    while (const dirent* entry = ::readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink does not end its text with a null, so the path is built from the returned
        // length; "." and ".." are no links, fail and are skipped.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const std::string path(target, static_cast<std::size_t>(length));
        // Matching folder plus "/" keeps a sibling such as "/tmp/ab" from counting as inside
        // "/tmp/a", and leaves out the folder itself.
        if (path.compare(0, folder.size() + 1, folder + "/") == 0)
            open.push_back(path);
    }
    ::closedir(fds);
    return open;
}

namespace {

// The script leaves out cells with neither value nor style, lists only columns with a custom
// width, reports only solid fills and rgb font colours, and gives row1Fill only when row 1 has its
// own format.
constexpr const char* DumpScript = R"(
import json, re, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book[sys.argv[2]] if len(sys.argv) > 2 else book.active
# openpyxl leaves the format's _xHHHH_ escapes in inline strings; decode them as spreadsheet
# applications do.
def text(value):
    if not isinstance(value, str):
        return value
    return re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), value)
def rgb(colour):
    return colour.rgb if colour is not None and colour.type == 'rgb' else None
def fill(f):
    return f.fgColor.rgb if f is not None and f.patternType == 'solid' else None
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None and not cell.has_style:
            continue
        cells[cell.coordinate] = {
            'value': text(cell.value), 'type': cell.data_type, 'bold': bool(cell.font.b),
            'font': rgb(cell.font.color), 'fill': fill(cell.fill),
            'vertical': cell.alignment.vertical}
columns = {letter: d.width for letter, d in sheet.column_dimensions.items() if d.customWidth}
row1 = sheet.row_dimensions[1]
print(json.dumps({'title': sheet.title, 'active': book.active.title, 'sheets': book.sheetnames,
                  'maxRow': sheet.max_row,
                  'cells': cells, 'columns': columns,
                  'row1Fill': fill(row1.fill) if row1.customFormat else None}))
)";

} // namespace

QJsonObject ReadWorkbook(const std::string& path) {
    return ReadWorkbook(path, {});
}

QJsonObject ReadWorkbook(const std::string& path, const std::string& sheet) {
    // Debian's Python modules belong to the system's interpreter.
    std::vector<std::string> command = {"/usr/bin/python3", "-c", DumpScript, path};
    // An empty sheet name adds no argument, so the script opens the active sheet.
    if (!sheet.empty())
        command.push_back(sheet);
    const CommandResult read = RunCommand(command);
    // These checks do not stop the test; when the run or the parse fails, the returned object is
    // empty and lookups in it find nothing.
    EXPECT_EQ(read.exitCode, 0) << read.err;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(read.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << read.out;
    return document.object();
}

} // namespace sumbrook::test
