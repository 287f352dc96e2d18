// A read-only, scrollable view of text lines that keeps every line's bytes exactly as appended
// and paints only the rows on screen. Appending is amortised constant time: it measures nothing
// but the line's length in columns, and the scroll ranges are brought up to date once the event
// loop runs (or at the next paint), so even 100,000 appends cost no layout. No wrapping; both
// scroll bars. Subclasses may reserve a gutter at the left and draw into it.
#pragma once

#include <QAbstractScrollArea>
#include <string>
#include <vector>

namespace sumbrook {

class TLineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TLineView(QWidget* parent = nullptr);

    // Removes every line and scrolls back to the start.
    void Clear();
    // Adds bytes as the last line. Only marks the view for repainting.
    void AppendLine(std::string bytes);
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    // The bytes of a line as appended; throws std::out_of_range for a row without a line.
    const std::string& Line(int row) const;

    // Row geometry in viewport coordinates, for the current scroll position.
    int RowHeight() const;
    int TopRow() const;
    QRect RowRect(int row) const;
    // Width of the strip at the left that does not scroll sideways; 0 without a gutter.
    virtual int GutterWidth() const { return 0; }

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

private:
    qreal columnWidth() const;
    int fullRowsShown() const;
    void scheduleGeometry();
    void applyGeometry();

    std::vector<std::string> m_lines;
    int m_longestColumns = 0;
    int m_widestPainted = 0; // pixels; corrects the column estimate for wide characters
    int m_rightMargin = 0;
    bool m_followEnd = false;
    bool m_followUnlessScrolledAway = false;
    bool m_scrollToEnd = false;
    bool m_geometryPending = false;
};

} // namespace sumbrook
