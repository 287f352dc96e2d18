/*
 * Lists one folder's files, one row per name in m_names, and rebuilds both together in relist.
 * Selection changes clear the m_rowSelected cache and raise Click unless m_programSelects is up,
 * which every program-made selection and relist hold through TFlagScope. Selected rebuilds the
 * cache from the selection's ranges the first time it is asked after a change; SelCount counts
 * from the ranges directly.
 */
#include "FileListBox.h"

#include "FlagScope.h"
#include "RowHeightDelegate.h"
#include "lists/FileList.h"
#include "platform/DisplayText.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"

#include <QItemSelection>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

namespace sumbrook {

TFileListBox::TFileListBox(QWidget* parent)
    : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
    setItemDelegate(new TRowHeightDelegate(16, this));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Cleared for program selections too, since they change the selection just the same.
        m_rowsKnown = false;
        if (!m_programSelects)
            emit Click();
    });
    m_directory = CurrentFolder();
    try {
        relist(m_directory, m_mask);
    } catch (const EInOutError&) {
        // An unreadable start folder leaves the list empty; the window moves it on.
    }
}

void TFileListBox::SetDirectory(const std::string& path) {
    // CanonicalFolder and ListFiles run before any row changes, so a throw keeps the list as it
    // was.
    relist(CanonicalFolder(path), m_mask);
}

void TFileListBox::SetMask(const std::string& mask) {
    relist(m_directory, mask);
}

const std::string& TFileListBox::Item(int index) const {
    // at throws std::out_of_range; a negative index becomes a huge size_t and throws too.
    return m_names.at(static_cast<std::size_t>(index));
}

bool TFileListBox::Selected(int index) const {
    Item(index); // the same range check as Item
    if (!m_rowsKnown) {
        m_rowSelected.assign(m_names.size(), 0);
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            if (!range.isValid())
                continue;
            // Ranges are clamped to the rows that exist before their flags are set.
            const int last = std::min(range.bottom(), Count() - 1);
            for (int row = std::max(range.top(), 0); row <= last; ++row)
                m_rowSelected[static_cast<std::size_t>(row)] = 1;
        }
        m_rowsKnown = true;
    }
    return m_rowSelected[static_cast<std::size_t>(index)] != 0;
}

int TFileListBox::SelCount() const {
    // Counted from the selection's ranges, not row by row: a row-by-row count asks every range
    // about every row, which for thousands of rows in thousands of ranges takes seconds.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (range.isValid())
            spans.emplace_back(range.top(), range.bottom());
    // Sorting by top lets one pass skip rows already counted. Example: spans (0,4), (2,6), (10,10)
    // count 5, then rows 5 to 6 for 2 more, then 1, making 8.
    std::sort(spans.begin(), spans.end());
    int count = 0;
    int next = 0; // the first row not yet counted
    for (const auto& [top, bottom] : spans) {
        const int from = std::max(top, next);
        if (bottom >= from)
            count += bottom - from + 1;
        next = std::max(next, bottom + 1);
    }
    return count;
}

void TFileListBox::SetSelected(int index, bool selected) {
    // The range check comes first, since item returns no item for a bad index.
    Item(index);
    const TFlagScope programSelects(m_programSelects);
    item(index)->setSelected(selected);
}

void TFileListBox::SelectAll() {
    const TFlagScope programSelects(m_programSelects);
    selectAll();
}

void TFileListBox::SelectItems(std::vector<int> indexes) {
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty())
        return;
    // After sorting, the first and last indexes bound all the others, so checking those two covers
    // every one, and it happens before anything is selected.
    Item(indexes.front());
    Item(indexes.back());
    QItemSelection selection;
    // Each run of consecutive indexes becomes one range: {3, 4, 5, 9} gives 3 to 5 and 9 to 9.
    for (std::size_t first = 0; first < indexes.size();) {
        std::size_t last = first;
        while (last + 1 < indexes.size() && indexes[last + 1] == indexes[last] + 1)
            ++last;
        selection.select(model()->index(indexes[first], 0), model()->index(indexes[last], 0));
        first = last + 1;
    }
    const TFlagScope programSelects(m_programSelects);
    // Select adds to the existing selection rather than replacing it.
    selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TFileListBox::relist(const std::string& folder, const std::string& mask) {
    TFileListing listing = ListFiles(folder, mask);
    std::vector<std::string>& names = listing.names;

    // Raised before clear so the selection change clear causes raises no Click.
    const TFlagScope programSelects(m_programSelects);
    setUpdatesEnabled(false);
    clear();
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        shown.push_back(DisplayName(name));
    addItems(shown); // one insertion for all, where one per row costs the view a layout each
    for (std::size_t row = 0; row < names.size(); ++row)
        item(static_cast<int>(row))->setIcon(iconFor(names[row]));
    setUpdatesEnabled(true);
    // The folder is taken from the listing, not from the folder argument.
    m_directory = std::move(listing.folder);
    m_mask = mask;
    m_names = std::move(names);
    // The rows are new, so the old per-row flags no longer apply.
    m_rowsKnown = false;
}

QIcon TFileListBox::iconFor(const std::string& name) {
    // The type is guessed from the name's extension alone; the file is not read.
    const QMimeType type =
        m_mimeTypes.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension);
    const auto cached = m_icons.constFind(type.name());
    if (cached != m_icons.constEnd())
        return *cached;
    // Falls back from the type's theme icon to its generic icon, then to the style's file icon;
    // whichever is found is cached under the type name so the lookup runs once per type.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_icons.insert(type.name(), icon);
    return icon;
}

} // namespace sumbrook
