/*
 * Shows the current folder as a chain of open-folder rows from "/" down to it, each nested under
 * the one before, with the folder's sub-folders as closed rows under the last. SetDirectory is the
 * one way the folder changes: it reads the sub-folders, enters the folder with chdir, rebuilds the
 * rows through showFolder, records the folder for its volume in m_volumeFolders, then moves the
 * linked file list and emits DirectoryChanged. SetDrive reads that record to return to the last
 * folder shown on a volume. m_paths and m_rows are rebuilt together, so one index names both a row
 * and the folder it opens.
 */
#include "DirectoryListBoxEx.h"

#include "FileListBox.h"
#include "RowHeightDelegate.h"
#include "platform/DisplayText.h"
#include "platform/ErrorReport.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <unistd.h>
#include <utility>

namespace sumbrook {

namespace {

// The folders from "/" down to folder itself.
std::vector<std::string> pathChain(const std::string& folder) {
    // Example: "/a/b" gives {"/", "/a", "/a/b"}; "/" and the empty string both give only {"/"}.
    std::vector<std::string> chain{"/"};
    if (folder.size() <= 1)
        return chain;
    // Each pass cuts at the next "/"; the pass where find returns npos takes the whole string and
    // ends the loop, so the folder itself is always the last entry.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        chain.push_back(folder.substr(0, end));
        if (end == std::string::npos)
            return chain;
    }
}

// The names of the folder's sub-folders that are not hidden, sorted by their bytes.
std::vector<std::string> subfoldersOf(const std::string& folder) {
    std::vector<std::string> subfolders;
    for (TFolderEntry& entry : ReadFolder(folder)) {
        if (entry.kind == TEntryKind::Folder)
            subfolders.push_back(std::move(entry.name));
    }
    std::sort(subfolders.begin(), subfolders.end());
    return subfolders;
}

// The root is returned as it is, since the text after its only "/" is empty; "/a/b" gives "b".
std::string lastComponent(const std::string& path) {
    return path == "/" ? path : path.substr(path.rfind('/') + 1);
}

} // namespace

TDirectoryListBoxEx::TDirectoryListBoxEx(QWidget* parent)
    : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setIndentation(10);
    setIconSize(QSize(16, 16));
    setItemDelegate(new TRowHeightDelegate(16, this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMinimumSize(150, 60);
    m_directory = CurrentFolder();
    try {
        // subfoldersOf throws before showFolder is reached, so an unreadable start folder leaves
        // no rows and nothing remembered.
        showFolder(m_directory, subfoldersOf(m_directory));
        remember(m_directory);
    } catch (const EInOutError&) {
        // An unreadable start folder leaves the list empty; the window moves it on.
    }
}

// Every step that can fail on the folder (resolving it, reading its sub-folders, entering it) runs
// before the rows or m_directory are touched, so a throw there changes nothing.
void TDirectoryListBoxEx::SetDirectory(const std::string& path) {
    const std::string folder = CanonicalFolder(path);
    const std::vector<std::string> subfolders = subfoldersOf(folder);
    if (::chdir(folder.c_str()) != 0)
        throw EInOutError::FromErrno(errno);
    showFolder(folder, subfolders);
    m_directory = folder;
    remember(folder);
    // The folder has changed even when the file list cannot follow: say so, then report.
    std::exception_ptr fileListError;
    if (m_fileList) {
        try {
            m_fileList->SetDirectory(folder);
        } catch (...) {
            fileListError = std::current_exception();
        }
    }
    emit DirectoryChanged();
    if (fileListError)
        std::rethrow_exception(fileListError);
}

void TDirectoryListBoxEx::SetDrive(const std::string& root) {
    // Compares against the volume that holds the folder shown, so choosing the current volume
    // keeps the current folder rather than jumping to a remembered one.
    if (root == VolumeRootOf(m_directory, m_volumeRoots()))
        return;
    const auto remembered = m_volumeFolders.find(root);
    if (remembered != m_volumeFolders.end()) {
        // Copied, so the path stays whole while SetDirectory (through remember) and the catch
        // below both change the map.
        const std::string folder = remembered->second;
        try {
            SetDirectory(folder);
            return;
        } catch (const EInOutError&) {
            // The folder is gone: the volume has no current folder but its root any more.
            m_volumeFolders.erase(root);
        }
    }
    // Reached with no remembered folder or a stale one; a root that cannot be entered throws to
    // the caller.
    SetDirectory(root);
}

void TDirectoryListBoxEx::SetFileList(TFileListBox* fileList) {
    m_fileList = fileList;
    // The list is moved only when this list has a folder and the list is somewhere else;
    // SetDirectory may throw here after m_fileList is already set.
    if (m_fileList && !m_directory.empty() && m_fileList->Directory() != m_directory)
        m_fileList->SetDirectory(m_directory);
}

void TDirectoryListBoxEx::SetVolumeSource(TVolumeSource source) {
    m_volumeRoots = std::move(source);
    // The remembered folders were keyed by roots from the old source, so they are dropped and only
    // the folder shown is recorded again under the new roots.
    m_volumeFolders.clear();
    remember(m_directory);
}

const std::string& TDirectoryListBoxEx::ItemPath(int row) const {
    // at throws std::out_of_range for a row past the end; a negative row becomes a huge size_t and
    // throws too.
    return m_paths.at(static_cast<std::size_t>(row));
}

QTreeWidgetItem* TDirectoryListBoxEx::RowItem(int row) const {
    return m_rows.at(static_cast<std::size_t>(row));
}

void TDirectoryListBoxEx::mouseDoubleClickEvent(QMouseEvent* event) {
    const QTreeWidgetItem* row = itemAt(event->position().toPoint());
    // Other buttons and clicks on empty space keep the base behaviour.
    if (event->button() != Qt::LeftButton || row == nullptr) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    open(row);
}

void TDirectoryListBoxEx::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    if (QTreeWidgetItem* current = currentItem())
        scrollToItem(current);
}

void TDirectoryListBoxEx::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        event->accept();
        open(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TDirectoryListBoxEx::showFolder(const std::string& folder,
                                     const std::vector<std::string>& subfolders) {
    // Ancestors get the open-folder icon from the theme (the style's icon when the theme has
    // none); sub-folders get the provider's plain folder icon.
    const QIcon closedIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon openIcon = QIcon::fromTheme(QStringLiteral("folder-open"),
                                            style()->standardIcon(QStyle::SP_DirOpenIcon));

    setUpdatesEnabled(false);
    // clear deletes the old items, so m_rows must be emptied with it or it would hold freed
    // pointers.
    clear();
    m_paths.clear();
    m_rows.clear();
    QTreeWidgetItem* parentRow = nullptr;
    // Each ancestor becomes the parent of the next, and every sub-folder a child of the last
    // ancestor, because parentRow is updated only in the ancestor loop.
    const auto addRow = [&](const std::string& path, const QIcon& icon) {
        // Owned by the tree: as a top-level item, or through its parent row.
        auto* row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(this);
        row->setText(0, DisplayName(lastComponent(path)));
        row->setIcon(0, icon);
        m_paths.push_back(path);
        m_rows.push_back(row);
        return row;
    };
    for (const std::string& ancestor : pathChain(folder))
        parentRow = addRow(ancestor, openIcon);
    // The last ancestor is the folder itself, the row that becomes current.
    QTreeWidgetItem* const current = parentRow;
    for (const std::string& name : subfolders)
        addRow(EntryPath(folder, name), closedIcon);
    // The user cannot expand rows (not expandable, no root decoration), so the whole chain is
    // opened here or only "/" would be seen.
    expandAll();
    setCurrentItem(current);
    setUpdatesEnabled(true);
    // Scrolled after updates are back on so the view lays out the rows it scrolls to.
    scrollToItem(current);
}

void TDirectoryListBoxEx::open(const QTreeWidgetItem* row) {
    // A row no longer in m_rows (one cleared by a relist) opens nothing.
    const auto found = std::find(m_rows.begin(), m_rows.end(), row);
    if (found == m_rows.end())
        return;
    // Copied because SetDirectory calls showFolder, which clears m_paths while the path is still
    // being used.
    const std::string path = m_paths[static_cast<std::size_t>(found - m_rows.begin())];
    // Called from the event loop: a folder that vanished is reported, never thrown on.
    Guarded([&] { SetDirectory(path); });
}

void TDirectoryListBoxEx::remember(const std::string& folder) {
    // An empty folder is never recorded; each volume keeps only its latest folder.
    if (!folder.empty())
        m_volumeFolders[VolumeRootOf(folder, m_volumeRoots())] = folder;
}

} // namespace sumbrook
