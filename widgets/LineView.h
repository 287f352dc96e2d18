// A read-only, scrollable view of text lines that keeps every line's bytes exactly as appended
// and paints only the rows on screen. Appending is amortised constant time: it measures nothing
// but the line's length in columns, and the scroll ranges are brought up to date once the event
// loop runs (or at the next paint), so even 100,000 appends cost no layout. No wrapping; both
// scroll bars. Subclasses may reserve a gutter at the left and draw into it.
//
// Rows can be selected (click, Shift+click, Ctrl+click, Ctrl+A, Up and Down with or without
// Shift) and copied as text (Ctrl+C); a row's tooltip shows the whole row, and its context menu
// copies the selection or the rows' paths and opens a row's folder. Assistive technology sees
// the view as a list of its rows (LineViewAccessible.h; the first view made installs it).
#pragma once

#include "RowSelection.h"

#include <QAbstractScrollArea>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QUrl;

namespace sumbrook {

class TLineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // The path a row names, as bytes, or nothing (or an empty string) for a row that names
    // none, such as a heading or a summary. The window sets it; the view asks it, for rows
    // that hold a line, when its context menu opens and when Copy Path runs. Open Containing
    // Folder needs an absolute path.
    using TRowPath = std::function<std::optional<std::string>(int row)>;
    // Shows a folder on the desktop; by default QDesktopServices::openUrl, and a message box
    // when that fails.
    using TFolderOpener = std::function<void(const QUrl& folder)>;

    explicit TLineView(QWidget* parent = nullptr);

    // Removes every line and the selection and scrolls back to the start.
    void Clear();
    // Adds bytes as the last line, not selected. Only marks the view for repainting.
    void AppendLine(std::string bytes);
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    // The bytes of a line as appended; throws std::out_of_range for a row without a line.
    const std::string& Line(int row) const;

    // The selection. A row without a line throws std::out_of_range. SelectRow makes the row
    // current (see TSelect for how it changes the others) without scrolling to it.
    void SelectRow(int row, TSelect how = TSelect::Only);
    void SelectAll();
    void ClearSelection();
    bool IsRowSelected(int row) const { return m_selection.IsSelected(row); }
    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const { return m_selection.SelectedRows(); }
    int SelectedCount() const { return m_selection.SelectedCount(); }
    // The row last clicked or moved to with Up and Down; -1 when none.
    int CurrentRow() const { return m_selection.Current(); }

    // Puts the selected rows on the clipboard, one a line ("\n" between them), each line's
    // bytes read as UTF-8; nothing without a selection.
    void CopySelection() const;
    // Puts the paths of the selected rows that name one on the clipboard, the same way.
    void CopySelectedPaths() const;

    // Which path each row names, for the context menu's Copy Path and Open Containing Folder.
    // Without one (or for a row it gives nothing) those actions are disabled; Open Containing
    // Folder also when the path's folder is not a folder as the menu opens.
    void SetRowPath(TRowPath rowPath) { m_rowPath = std::move(rowPath); }
    // Replaces how Open Containing Folder shows the folder; an empty one restores the default.
    void SetFolderOpener(TFolderOpener opener);

    // The context menu of row: Copy (the selection), Copy Path (the selected rows' paths) and
    // Open Containing Folder (row's). A new menu owned by the view; whoever shows it deletes
    // it. The view's own context menu selects an unselected row first and deletes its menu on
    // closing.
    QMenu* ContextMenuFor(int row);

    // What assistive technology says of a row besides its text; nothing unless a view says more.
    virtual QString RowDescription(int) const { return {}; }

    // Row geometry in viewport coordinates, for the current scroll position.
    int RowHeight() const;
    int TopRow() const;
    QRect RowRect(int row) const;
    // The row at y in viewport coordinates, if it holds a line; -1 otherwise.
    int RowAt(int y) const;
    // Width of the strip at the left that does not scroll sideways; 0 without a gutter.
    virtual int GutterWidth() const { return 0; }

signals:
    // The set of selected rows changed.
    void selectionChanged();
    // Clear removed every line.
    void linesCleared();

protected:
    // Draws the gutter for the rows first to last (inclusive) that intersect the dirty area.
    virtual void paintGutter(QPainter& painter, const QRect& strip, int first, int last);
    // Number of rows the gutter is drawn for.
    virtual int gutterRows() const { return LineCount(); }

    // A light vertical line after this many columns; 0 for none.
    void setRightMargin(int columns);
    // Keeps the last line in view as lines are appended; unlessScrolledAway, only while the
    // view shows the end (a user who scrolled back to read keeps the rows he reads).
    void setFollowEnd(bool follow, bool unlessScrolledAway = false) {
        m_followEnd = follow;
        m_followUnlessScrolledAway = unlessScrolledAway;
    }
    // Brings the scroll ranges up to date now when appends have left them behind.
    void applyPendingGeometry();
    // Recomputes the scroll ranges and repaints everything, as after a change of gutter or font.
    void relayout();
    // Repaints the rows of the view where a row is now, if on screen.
    void updateRow(int row);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    qreal columnWidth() const;
    int fullRowsShown() const;
    void select(int row, TSelect how);
    void selectionUpdated(bool changed, int currentBefore);
    void notifyFocusedRow();
    void moveCurrent(int step, bool extend);
    void scrollToRow(int row);
    std::optional<std::string> rowPath(int row) const;
    void scheduleGeometry();
    void applyGeometry();

    std::vector<std::string> m_lines;
    TRowSelection m_selection;
    TRowPath m_rowPath;
    TFolderOpener m_folderOpener;
    bool m_dragging = false;
    int m_longestColumns = 0;
    int m_widestPainted = 0; // pixels; corrects the column estimate for wide characters
    int m_rightMargin = 0;
    bool m_followEnd = false;
    bool m_followUnlessScrolledAway = false;
    bool m_scrollToEnd = false;
    bool m_geometryPending = false;
};

} // namespace sumbrook
