#include "HeadlessPage.h"

#include "lists/FileList.h"
#include "platform/ErrorReport.h"

#include <algorithm>

namespace sumbrook {

THeadlessPage::THeadlessPage() = default;

void THeadlessPage::ListFolder(const std::string& path) {
    TFileListing listing = ListFiles(path, mask);
    folder = std::move(listing.folder);
    items = std::move(listing.names);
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
    return results.markers.At(row).value_or(-1);
}

} // namespace sumbrook
