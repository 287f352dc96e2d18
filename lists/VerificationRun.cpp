#include "VerificationRun.h"

#include "ListFormat.h"
#include "digest/FileDigest.h"
#include "platform/TextFileReader.h"

#include <cerrno>
#include <sys/stat.h>

namespace sumbrook {

namespace {

enum class TFileKind { Missing, Regular, Other };

// What the path names, following symbolic links: a folder counts as missing, and so does a
// dangling or looping link. A FIFO, socket or device is never opened, so it cannot hang a run.
TFileKind kindOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG
                   ? TFileKind::Missing
                   : TFileKind::Other;
    if (S_ISDIR(status.st_mode))
        return TFileKind::Missing;
    return S_ISREG(status.st_mode) ? TFileKind::Regular : TFileKind::Other;
}

// A relative path is looked up beside the list, so a list gives the same results wherever
// the user browsed.
std::string lookupPath(const std::string& listPath, const std::string& listedPath) {
    if (listedPath.front() == '/')
        return listedPath;
    const std::size_t slash = listPath.rfind('/');
    return slash == std::string::npos ? listedPath : listPath.substr(0, slash + 1) + listedPath;
}

class TResults {
public:
    explicit TResults(TPage& page)
        : m_page(page) {}

    // Each marker goes on the row of its own result.
    void Add(std::string_view status, const std::string& path, bool error) {
        m_page.AppendResult(std::string(status) + ": " + path);
        m_page.SetMarker(m_page.ResultLineCount() - 1, error ? MarkerError : MarkerOk);
        if (error)
            ++m_page.ErrorCount;
        ++m_count;
    }
    int Count() const { return m_count; }

private:
    TPage& m_page;
    int m_count = 0;
};

} // namespace

int RunCheck(TPage& page, const std::string& listPath) {
    page.ClearMarkers();
    page.SetListPath(listPath);
    TTextFileReader list(listPath);

    TResults results(page);
    std::string computed;
    for (std::string line; list.ReadLine(line);) {
        if (IsComment(line))
            continue;
        const std::string listed = ListedPath(line);
        if (listed.empty())
            continue;
        if (list.LineWasCut() || !CanNameFile(listed)) {
            results.Add(StatusMissing, DisplayPath(listed), true);
            continue;
        }
        const std::string path = lookupPath(listPath, listed);
        switch (kindOf(path)) {
        case TFileKind::Missing:
            results.Add(StatusMissing, listed, true);
            break;
        case TFileKind::Other:
            results.Add(StatusUnreadable, listed, true);
            break;
        case TFileKind::Regular:
            // A file that cannot be read whole is never judged against another file's digest.
            if (!RunHash(path, computed, page.Prompts(), page.Owner()))
                results.Add(StatusUnreadable, listed, true);
            else if (DigestsMatch(ListedDigest(line), computed))
                results.Add(StatusOk, listed, false);
            else
                results.Add(StatusChanged, listed, true);
            break;
        }
    }
    list.Close();
    return results.Count();
}

void VerifyBtnClick(TPage& page) {
    page.ClearResults();
    page.ClearMarkers();
    page.SetListPath("");
    page.HideStatus();
    page.HideErrorCount();
    page.ErrorCount = 0;

    page.open1.Filter = "MD5 Files (*.md5)|*.md5";
    if (page.Prompts().RunOpenDialog(page.open1)) {
        const TBusyScope busy(page);
        const int found = RunCheck(page, page.open1.FileName);
        page.Bar3().StepIt();
        if (page.ErrorCount > 0) {
            page.ShowStatus("error(s) found", Red);
            page.ShowErrorCount(std::to_string(page.ErrorCount));
        } else if (found == 0) {
            // An empty file, or one that is no checksum list, proves nothing.
            page.ShowStatus("No checksums found", Red);
        } else {
            page.ShowStatus("No errors found", DarkGreen);
        }
    }
    page.Bar3().SetPosition(0);
}

void TabSheet2Show(TPage& page) {
    page.SetListPath("");
    page.ClearResults();
    page.ClearMarkers();
}

} // namespace sumbrook
