// The file list: the regular files of one folder that match a mask, with their type icons,
// filled straight from the file system and selectable with Shift and Ctrl.
#pragma once

#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QMimeDatabase>
#include <string>
#include <vector>

namespace sumbrook {

class TFileListBox : public QListWidget {
    Q_OBJECT

public:
    // Starts on the process's current folder with the mask "*.*" (empty when that folder
    // cannot be read).
    explicit TFileListBox(QWidget* parent = nullptr);

    // The folder listed: absolute, without a trailing "/" except for the root.
    const std::string& Directory() const { return m_directory; }
    // Lists the folder path names (symbolic links resolved); throws EInOutError, keeping the
    // list as it was, when it cannot be read.
    void SetDirectory(const std::string& path);

    const std::string& Mask() const { return m_mask; }
    // Patterns separated by ";" (see TFileMask); re-lists the folder, throwing as SetDirectory.
    void SetMask(const std::string& mask);

    int Count() const { return static_cast<int>(m_names.size()); }
    // The name of item index as the file system holds it; throws std::out_of_range.
    const std::string& Item(int index) const;
    bool Selected(int index) const;
    int SelCount() const;

    // Selection made by the program: none of these raises Click.
    void SetSelected(int index, bool selected);
    void SelectAll();
    // Adds the items at these indexes (in any order, repeats allowed) to the selection in one
    // step, each run of neighbouring rows as one range, so that thousands cost no more than a
    // few; throws std::out_of_range, selecting nothing, when one is no item.
    void SelectItems(std::vector<int> indexes);

signals:
    // The user changed the selection with the mouse or the keyboard.
    void Click();

private:
    void relist(const std::string& folder, const std::string& mask);
    QIcon iconFor(const std::string& name);

    std::string m_directory;
    std::string m_mask = "*.*";
    std::vector<std::string> m_names; // one per row, in row order
    QMimeDatabase m_mimeTypes;
    QHash<QString, QIcon> m_icons; // by MIME type name
    bool m_programSelects = false;
    // Which rows are selected, one flag each, made from the selection's ranges the first time
    // a row is asked after a change: asking each row the selection model itself asks every
    // range, which for thousands of rows in thousands of ranges takes seconds.
    mutable std::vector<char> m_rowSelected;
    mutable bool m_rowsKnown = false;
};

} // namespace sumbrook
