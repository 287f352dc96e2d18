// The folder list: the current folder's ancestors from "/" down to it, then its sub-folders,
// filled straight from the file system. Opening a folder makes it the process's current folder
// and re-lists the linked file list.
#pragma once

#include "platform/Volumes.h"

#include <QPointer>
#include <QTreeWidget>
#include <map>
#include <string>
#include <vector>

namespace sumbrook {

class TFileListBox;

class TDirectoryListBoxEx : public QTreeWidget {
    Q_OBJECT

public:
    // Starts on the process's current folder (empty when that folder cannot be read).
    explicit TDirectoryListBoxEx(QWidget* parent = nullptr);

    // The folder shown: absolute, without a trailing "/" except for the root.
    const std::string& Directory() const { return m_directory; }
    // Shows the folder path names (symbolic links resolved), makes it the process's current
    // folder, re-lists the file list there and emits DirectoryChanged. Throws EInOutError,
    // changing nothing, when the folder cannot be read or entered.
    void SetDirectory(const std::string& path);

    // Moves to the volume whose root is given, unless the folder shown already lies on it: to
    // the last folder shown on that volume in this run, else to its root.
    void SetDrive(const std::string& root);

    // The file list that follows this list; it is moved to this list's folder at once.
    void SetFileList(TFileListBox* fileList);

    // Where the mounted volume roots come from (MountedVolumeRoots unless changed).
    void SetVolumeSource(TVolumeSource source);

    // The rows from the top, and the folder each one opens.
    int Count() const { return static_cast<int>(m_rows.size()); }
    const std::string& ItemPath(int row) const;
    QTreeWidgetItem* RowItem(int row) const;

signals:
    void DirectoryChanged();

protected:
    // A double click or Enter opens the folder; a single click only selects it.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The folder shown stays in view when the list is given another height.
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFolder(const std::string& folder, const std::vector<std::string>& subfolders);
    void open(const QTreeWidgetItem* row);
    void remember(const std::string& folder);

    std::string m_directory;
    std::vector<std::string> m_paths;                   // the folder each row opens, in row order
    std::vector<QTreeWidgetItem*> m_rows;               // owned by the tree
    std::map<std::string, std::string> m_volumeFolders; // volume root -> last folder shown there
    QPointer<TFileListBox> m_fileList;
    TVolumeSource m_volumeRoots = MountedVolumeRoots;
};

} // namespace sumbrook
