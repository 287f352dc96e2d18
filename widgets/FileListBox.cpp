#include "FileListBox.h"

#include "FlagScope.h"
#include "RowHeightDelegate.h"
#include "lists/FileList.h"
#include "platform/DisplayText.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"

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
    relist(CanonicalFolder(path), m_mask);
}

void TFileListBox::SetMask(const std::string& mask) {
    relist(m_directory, mask);
}

const std::string& TFileListBox::Item(int index) const {
    return m_names.at(static_cast<std::size_t>(index));
}

bool TFileListBox::Selected(int index) const {
    Item(index); // the same range check as Item
    return item(index)->isSelected();
}

int TFileListBox::SelCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

void TFileListBox::SetSelected(int index, bool selected) {
    Item(index);
    const TFlagScope programSelects(m_programSelects);
    item(index)->setSelected(selected);
}

void TFileListBox::SelectAll() {
    const TFlagScope programSelects(m_programSelects);
    selectAll();
}

void TFileListBox::relist(const std::string& folder, const std::string& mask) {
    TFileListing listing = ListFiles(folder, mask);
    std::vector<std::string>& names = listing.names;

    const TFlagScope programSelects(m_programSelects);
    setUpdatesEnabled(false);
    clear();
    for (const std::string& name : names)
        new QListWidgetItem(iconFor(name), DisplayName(name), this); // owned by the list
    setUpdatesEnabled(true);
    m_directory = std::move(listing.folder);
    m_mask = mask;
    m_names = std::move(names);
}

QIcon TFileListBox::iconFor(const std::string& name) {
    const QMimeType type =
        m_mimeTypes.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension);
    const auto cached = m_icons.constFind(type.name());
    if (cached != m_icons.constEnd())
        return *cached;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_icons.insert(type.name(), icon);
    return icon;
}

} // namespace sumbrook
