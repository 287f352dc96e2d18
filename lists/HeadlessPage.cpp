/*
 * Keeps a page's state without a window so that handlers can run against it: progress bars that
 * record every position, a folder's regular files with a selection flag each, and markers by row.
 * Run collects error reports while the handler runs and succeeds only when none were added.
 */
#include "HeadlessPage.h"

#include "platform/ErrorReport.h"
#include "platform/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace sumbrook {

void TProgressModel::StepIt() {
    // Each step is recorded even once it is clamped at max: with step 10 and max 160, the
    // sixteenth step reaches 160 and later ones stay there.
    position = std::min(position + step, max);
    history.push_back(position);
}

THeadlessPage::THeadlessPage() {
    bar1.max = 160;
    bar1.step = 10;
}

void THeadlessPage::ListFolder(const std::string& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        throw EInOutError::FromErrno(errno);
    items.clear();
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat status {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &status, 0) == 0 &&
            S_ISREG(status.st_mode))
            items.emplace_back(entry->d_name);
    }
    std::sort(items.begin(), items.end());
    // Drops one trailing slash except on the root: "/data/" becomes "/data" and "/" stays.
    folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    selected.assign(items.size(), false);
}

bool THeadlessPage::Run(const std::function<void(TPage&)>& handler) {
    const std::size_t before = errorReports.size();
    SetErrorReporter([this](const std::string& text) { errorReports.push_back(text); });
    Guarded([&] { handler(*this); });
    SetErrorReporter(nullptr);
    return errorReports.size() == before;
}

bool THeadlessPage::HasSelection() const {
    return std::find(selected.begin(), selected.end(), true) != selected.end();
}

int THeadlessPage::MarkerOf(int row) const {
    const auto found = markers.find(row);
    return found == markers.end() ? -1 : found->second;
}

} // namespace sumbrook
