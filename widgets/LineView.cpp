/*
 * Keeps appended lines as raw bytes, tracks the longest line in columns, and paints only the rows
 * the dirty area covers, with the selection highlight, an optional right margin, the focus
 * rectangle and a gutter a subclass may draw. Appends only schedule a queued applyGeometry, which
 * sets the scroll ranges from the row count, the column estimate and the widest row painted so
 * far. Painting, keys and scrolling call applyPendingGeometry first, so they work on current
 * ranges. Clicks, keys and menu actions go through select and selectionUpdated, which repaint,
 * tell assistive technology and emit selectionChanged.
 */
#include "LineView.h"

#include "LineViewAccessible.h"
#include "QtPrompts.h"
#include "platform/DisplayText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>

namespace sumbrook {

namespace {

// Space between the gutter (or the left edge) and the first column, and after the longest line.
constexpr int TextPadding = 4;
const QColor MarginColour(0xC0, 0xC0, 0xC0);

// Lines as the clipboard gets them: each line's bytes read as UTF-8, "\n" between them.
QString joinedLines(const std::vector<std::string_view>& lines) {
    QString text;
    // An empty list gives an empty string and no trailing newline is added; for example {"a", "b"}
    // becomes "a\nb".
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0)
            text += QLatin1Char('\n');
        text += QString::fromUtf8(lines[index].data(), static_cast<qsizetype>(lines[index].size()));
    }
    return text;
}

// The folder an absolute path lies in: up to its last '/', or "/" for a name at the root;
// nothing unless it is a folder now. A listed path may run through a file ("note.txt/a.jpg"),
// and a file is never handed on as if it were the folder.
std::optional<std::string> containingFolder(const std::optional<std::string>& path) {
    // Only absolute paths go on: a missing path, an empty one or a relative one gives nothing.
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    // The path starts with '/', so rfind always finds a slash here and never returns npos.
    const std::size_t slash = path->rfind('/');
    // "/a.txt" has its last slash at 0 and gives "/"; "/home/x/a.txt" gives "/home/x".
    std::string folder = slash == 0 ? std::string("/") : path->substr(0, slash);
    struct stat status {};
    // The check runs against the disk now. A missing folder fails stat, and "/tmp/note.txt/a.jpg"
    // yields "/tmp/note.txt", which is a regular file and so is rejected.
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return folder;
}

// A file URL of the folder's bytes exactly, so a name that is not UTF-8 still opens; for UTF-8
// it is the URL QUrl::fromLocalFile makes.
QUrl folderUrl(const std::string& folder) {
    const QByteArray bytes(folder.data(), static_cast<qsizetype>(folder.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
}

void openFolder(const QUrl& folder) {
    if (!QDesktopServices::openUrl(folder)) {
        const QByteArray path =
            QByteArray::fromPercentEncoding(folder.path(QUrl::FullyEncoded).toLatin1());
        ShowErrorReportBox("Unable to open the folder " + path.toStdString() + ".");
    }
}

// A tooltip is rich text when it looks like it: the row's text escaped shows as it is.
QString plainToolTip(const QString& text) {
    // Escaping makes '<' and '&' show literally, and pre-wrap keeps runs of spaces while still
    // wrapping long rows.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

// The opener starts as openFolder; SetFolderOpener can replace it.
TLineView::TLineView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_folderOpener(openFolder) {
    // Before anything can ask for this view's interface (setting its name does), or Qt would
    // give it and keep its plain scroll-area one.
    InstallLineViewAccessibility();
    // StrongFocus lets both Tab and a click give the view the keyboard focus that selection keys
    // and Ctrl+C need.
    setFocusPolicy(Qt::StrongFocus);
    // With both bars always shown, the viewport's size does not depend on the ranges applyGeometry
    // sets.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This gives the initial ranges, all zero with no lines.
    applyGeometry();
}

void TLineView::Clear() {
    // This is read before clearing, so selectionChanged fires only when a selection existed.
    const bool hadSelection = SelectedCount() > 0;
    // Swapping with an empty vector also frees the capacity, which clear() would keep.
    std::vector<std::string>().swap(m_lines);
    m_selection.Clear();
    m_dragging = false;
    // Both width measures go back to zero so the horizontal range shrinks to fit the viewport
    // again.
    m_longestColumns = 0;
    m_widestPainted = 0;
    m_scrollToEnd = false;
    // applyGeometry also clears the pending flag, so a call already queued by an earlier append
    // does nothing.
    applyGeometry();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    // The accessible list drops its row items on this signal, before the reset event below tells
    // assistive technology that every row changed.
    emit linesCleared();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
    }
    if (hadSelection)
        emit selectionChanged();
}

void TLineView::AppendLine(std::string bytes) {
    // GutterWidth is virtual and may change as lines are added; comparing before and after decides
    // between repainting everything and repainting one row.
    const int gutterBefore = GutterWidth();
    // Until the geometry catches up, the scroll range is that of the lines before this one.
    const bool showsEnd =
        m_scrollToEnd || verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    m_lines.push_back(std::move(bytes));
    m_selection.Append();
    // The longest width in columns only grows here; Clear resets it.
    m_longestColumns = std::max(m_longestColumns, DisplayColumns(m_lines.back()));
    // For example, with follow-end and unlessScrolledAway set, a user who scrolled up has a value
    // below the maximum and nothing pending, so the view stays on the rows being read.
    m_scrollToEnd = m_followEnd && (!m_followUnlessScrolledAway || showsEnd);
    // The ranges are brought up to date later, in one queued call, however many appends come
    // first.
    scheduleGeometry();
    if (GutterWidth() != gutterBefore)
        viewport()->update();
    else
        updateRow(LineCount() - 1);
}

const std::string& TLineView::Line(int row) const {
    // Negative rows throw too, and the message names the row asked for.
    if (row < 0 || row >= LineCount())
        throw std::out_of_range("No line " + std::to_string(row));
    return m_lines[static_cast<std::size_t>(row)];
}

void TLineView::SelectRow(int row, TSelect how) {
    Line(row); // throws for a row without a line
    select(row, how);
}

void TLineView::SelectAll() {
    // SelectAll reports whether any row changed; selectionUpdated repaints and signals only then.
    selectionUpdated(m_selection.SelectAll(), CurrentRow());
}

void TLineView::ClearSelection() {
    selectionUpdated(m_selection.SelectNone(), CurrentRow());
}

void TLineView::CopySelection() const {
    // Without a selection the clipboard is left as it was.
    if (SelectedCount() == 0)
        return;
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(SelectedCount()));
    // SelectedRows is ascending, so the clipboard follows the view's order. The views point into
    // m_lines, which is not changed while they are in use.
    for (const int row : SelectedRows())
        lines.push_back(Line(row));
    QApplication::clipboard()->setText(joinedLines(lines));
}

void TLineView::CopySelectedPaths() const {
    std::vector<std::string> paths;
    // Rows for which rowPath gives nothing, such as headings, are skipped; when no row names a
    // path the clipboard is untouched.
    for (const int row : SelectedRows())
        if (std::optional<std::string> path = rowPath(row))
            paths.push_back(std::move(*path));
    if (!paths.empty())
        QApplication::clipboard()->setText(joinedLines({paths.begin(), paths.end()}));
}

void TLineView::SetFolderOpener(TFolderOpener opener) {
    // An empty function brings back openFolder.
    m_folderOpener = opener ? std::move(opener) : TFolderOpener(openFolder);
}

QMenu* TLineView::ContextMenuFor(int row) {
    // The view is the parent, so an unshown menu is deleted with the view at the latest.
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    // Copy is greyed out without a selection; CopySelection would do nothing then.
    copy->setEnabled(SelectedCount() > 0);
    connect(copy, &QAction::triggered, this, &TLineView::CopySelection);

    QAction* copyPath = menu->addAction(QStringLiteral("Copy &Path"));
    const std::vector<int> selected = SelectedRows();
    // This asks the row-path callback for every selected row as the menu is built, and enables
    // Copy Path if any row names a path.
    copyPath->setEnabled(std::any_of(selected.begin(), selected.end(),
                                     [this](int each) { return rowPath(each).has_value(); }));
    connect(copyPath, &QAction::triggered, this, &TLineView::CopySelectedPaths);

    QAction* open = menu->addAction(QStringLiteral("Open Containing &Folder"));
    const std::optional<std::string> folder =
        row >= 0 && row < LineCount() ? containingFolder(rowPath(row)) : std::nullopt;
    open->setEnabled(folder.has_value());
    if (folder)
        connect(open, &QAction::triggered, this,
                [this, url = folderUrl(*folder)] { m_folderOpener(url); });
    return menu;
}

int TLineView::RowHeight() const {
    // The result is at least 1, so RowAt, paintEvent and fullRowsShown never divide by zero.
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int TLineView::TopRow() const {
    // The vertical bar counts rows, not pixels; applyGeometry sets its range and step in rows.
    return verticalScrollBar()->value();
}

QRect TLineView::RowRect(int row) const {
    // For example, with a row height of 16 and top row 10, row 12 starts at y = 32; rows above the
    // top get a negative y.
    return QRect(0, (row - TopRow()) * RowHeight(), viewport()->width(), RowHeight());
}

int TLineView::RowAt(int y) const {
    // A point above the viewport names no row.
    if (y < 0)
        return -1;
    // With top row 10 and a height of 16, y = 40 gives row 12, and -1 if there are not that many
    // lines.
    const int row = TopRow() + y / RowHeight();
    return row < LineCount() ? row : -1;
}

// The default draws nothing; a subclass that returns a nonzero GutterWidth overrides this.
void TLineView::paintGutter(QPainter&, const QRect&, int, int) {}

void TLineView::setRightMargin(int columns) {
    m_rightMargin = columns;
    viewport()->update();
}

void TLineView::applyPendingGeometry() {
    // This does nothing when no append is pending, so event handlers can call it freely.
    if (m_geometryPending)
        applyGeometry();
}

void TLineView::relayout() {
    applyGeometry();
    viewport()->update();
}

void TLineView::updateRow(int row) {
    const int shown = row - TopRow();
    // The limit includes the partly shown row at the bottom, because fullRowsShown counts only
    // whole rows.
    if (shown >= 0 && shown <= fullRowsShown())
        viewport()->update(RowRect(row));
}

void TLineView::paintEvent(QPaintEvent* event) {
    // Pending ranges are applied first, so the top row and the clamped scroll values are current.
    applyPendingGeometry();
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QRect area = event->rect();
    const int rowHeight = RowHeight();
    const int top = TopRow();
    // For example, with a dirty area from y 20 to 47, a height of 16 and top row 5, first is 6 and
    // last is 7.
    const int first = top + std::max(0, area.top()) / rowHeight;
    const int last = top + std::max(0, area.bottom()) / rowHeight;
    const int gutter = GutterWidth();
    const int left = gutter + TextPadding - horizontalScrollBar()->value();

    // With no lines, shownLast is -1 and both row loops are skipped.
    const int shownLast = std::min(last, LineCount() - 1);

    painter.save();
    // The clip leaves out the gutter, so the highlight, the margin and text scrolled sideways
    // never draw over it.
    painter.setClipRect(area &
                        QRect(gutter, 0, viewport()->width() - gutter, viewport()->height()));
    const QColor highlight = palette().color(QPalette::Highlight);
    for (int row = first; row <= shownLast; ++row)
        if (IsRowSelected(row))
            painter.fillRect(RowRect(row), highlight);
    if (m_rightMargin > 0) {
        // The margin sits that many columns from the text's origin and scrolls with the text; for
        // example, 80 columns at 7.2 pixels lie 576 pixels past left.
        const int x = left + static_cast<int>(std::lround(m_rightMargin * columnWidth()));
        painter.setPen(MarginColour);
        painter.drawLine(x, area.top(), x, area.bottom());
    }
    const QColor textColour = palette().color(QPalette::Text);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);
    int widest = 0;
    for (int row = first; row <= shownLast; ++row) {
        const QString text = DisplayText(m_lines[static_cast<std::size_t>(row)]);
        painter.setPen(IsRowSelected(row) ? highlightedText : textColour);
        // The baseline is the row's top plus the font's ascent.
        painter.drawText(QPoint(left, (row - top) * rowHeight + metrics.ascent()), text);
        // The real pixel width of every painted row is measured here; it corrects the column
        // estimate below.
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const int current = CurrentRow();
    // The focus rectangle is drawn only while the view has focus and the current row is among
    // those painted.
    if (hasFocus() && current >= first && current <= shownLast) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = RowRect(current).adjusted(gutter, 0, 0, 0);
        // The style is given the colour under the rectangle, either the highlight or the base
        // colour.
        focus.backgroundColor =
            IsRowSelected(current) ? highlight : palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    // Restoring drops the text clip so the gutter can paint its own strip.
    painter.restore();

    if (gutter > 0)
        paintGutter(painter, area & QRect(0, 0, gutter, viewport()->height()), first,
                    std::min(last, gutterRows() - 1));
    // The width only grows; the wider measure reaches the horizontal range through the queued
    // geometry update, not during this paint.
    if (widest > m_widestPainted) {
        m_widestPainted = widest;
        scheduleGeometry();
    }
}

void TLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size changes the number of full rows and the text width, and so both ranges.
    applyGeometry();
}

void TLineView::scrollContentsBy(int, int) {
    // The whole viewport is repainted, since paintEvent takes its offsets from the scroll bar
    // values.
    viewport()->update();
}

void TLineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the row height and the column width, and pixel widths measured in the old
    // font no longer apply.
    if (event->type() == QEvent::FontChange) {
        m_widestPainted = 0;
        relayout();
    }
}

void TLineView::keyPressEvent(QKeyEvent* event) {
    // Pending ranges are applied first, so Ctrl+End reaches the true last row even right after
    // appends.
    applyPendingGeometry();
    const bool toMinimum = event->key() == Qt::Key_Home;
    if (toMinimum || event->key() == Qt::Key_End) {
        // Home and End scroll sideways; with Ctrl they go to the first or last row.
        QScrollBar* bar = (event->modifiers() & Qt::ControlModifier) ? verticalScrollBar()
                                                                     : horizontalScrollBar();
        bar->triggerAction(toMinimum ? QAbstractSlider::SliderToMinimum
                                     : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    const bool up = event->key() == Qt::Key_Up;
    // The keypad modifier is masked so the keypad's arrows act like the others; Ctrl or Alt with
    // an arrow goes to the base class.
    const Qt::KeyboardModifiers moving = event->modifiers() & ~Qt::KeypadModifier;
    if ((up || event->key() == Qt::Key_Down) &&
        (moving == Qt::NoModifier || moving == Qt::ShiftModifier) && LineCount() > 0) {
        moveCurrent(up ? -1 : 1, moving == Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool TLineView::event(QEvent* event) {
    // Ctrl+C and Ctrl+A reach the view even where the window has shortcuts of these keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            // Accepting the override makes Qt send the key on as a KeyPress to keyPressEvent
            // instead of firing the window's shortcut.
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TLineView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = RowAt(help->pos().y());
        const QString text = row >= 0 ? DisplayText(Line(row)) : QString();
        // Over a row whose text is empty, or below the last line, any tooltip is hidden.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Passing the row's rect hides the tooltip once the mouse leaves that row.
            QToolTip::showText(help->globalPos(), plainToolTip(text), viewport(), RowRect(row));
        }
        // The event is handled here in both cases; the base class never sees it.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TLineView::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class; a right click arrives separately as a context menu
    // event.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    event->accept();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int row = RowAt(event->position().toPoint().y());
    // A drag starts only on a row and without Ctrl, so Ctrl+click toggles one row without
    // extending the selection by dragging.
    m_dragging = row >= 0 && !control;
    if (row < 0) {
        // A plain click below the lines clears the selection; with Ctrl or Shift the selection is
        // kept.
        if (!control && !shift)
            ClearSelection();
        return;
    }
    // Shift selects a range, Ctrl+Shift adds a range, Ctrl toggles one row, and a plain click
    // selects that row alone.
    if (shift)
        select(row, control ? TSelect::AddRange : TSelect::Range);
    else
        select(row, control ? TSelect::Toggle : TSelect::Only);
}

// A quick second click is a click of its own: it may be on another row.
void TLineView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

// Dragging with the button down selects from the anchor to the row under the mouse.
void TLineView::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a drag, after the button was released, or with no lines, go to the base class.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) || LineCount() == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const int y = event->position().toPoint().y();
    const int row =
        y < 0 ? std::max(0, TopRow() - 1) : std::min(LineCount() - 1, TopRow() + y / RowHeight());
    // Moving within one row does not select it again.
    if (row != CurrentRow())
        select(row, TSelect::Range);
    // The row reached stays in view, so dragging past the bottom scrolls down.
    scrollToRow(row);
}

void TLineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    event->accept();
}

void TLineView::contextMenuEvent(QContextMenuEvent* event) {
    int row = -1;
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // A menu opened from the keyboard belongs to the current row, or else to the first
        // selected row; with neither, no menu opens.
        row =
            CurrentRow() >= 0 ? CurrentRow() : (SelectedCount() > 0 ? SelectedRows().front() : -1);
        if (row < 0)
            return;
        scrollToRow(row);
        // The menu opens at the row's bottom-left corner, just past the gutter, in screen
        // coordinates.
        at = viewport()->mapToGlobal(RowRect(row).bottomLeft() + QPoint(GutterWidth(), 0));
    } else {
        row = RowAt(event->pos().y());
        if (row < 0)
            return;
        // Right-clicking a selected row keeps a multi-row selection; an unselected row becomes the
        // only one selected.
        if (!IsRowSelected(row))
            select(row, TSelect::Only);
        at = event->globalPos();
    }
    event->accept();
    QMenu* menu = ContextMenuFor(row);
    // The menu deletes itself when it closes, so repeated menus do not pile up under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

void TLineView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Gaining focus repaints the current row to show its focus rectangle and announces that row to
    // assistive technology.
    if (CurrentRow() >= 0) {
        updateRow(CurrentRow());
        notifyFocusedRow();
    }
}

void TLineView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Losing focus repaints the current row to remove its focus rectangle.
    if (CurrentRow() >= 0)
        updateRow(CurrentRow());
}

qreal TLineView::columnWidth() const {
    const QFontMetricsF metrics(font());
    // A fixed-pitch font uses the advance of '0'. Other fonts use the average width, an estimate
    // that m_widestPainted corrects.
    return font().fixedPitch() ? metrics.horizontalAdvance(QLatin1Char('0'))
                               : metrics.averageCharWidth();
}

int TLineView::fullRowsShown() const {
    // A partly shown row does not count; for example, a viewport 100 pixels high with 16-pixel
    // rows shows 6. The result is never below 1.
    return std::max(1, viewport()->height() / RowHeight());
}

void TLineView::select(int row, TSelect how) {
    // The current row is read before the change, so selectionUpdated can tell whether it moved.
    const int currentBefore = CurrentRow();
    selectionUpdated(m_selection.Select(row, how), currentBefore);
}

// Repaints and tells the listeners and assistive technology what changed.
void TLineView::selectionUpdated(bool changed, int currentBefore) {
    // When the set of selected rows is unchanged but the current row moved, only the old and new
    // rows are repainted, for the focus rectangle.
    if (changed)
        viewport()->update();
    else if (CurrentRow() != currentBefore) {
        updateRow(currentBefore);
        updateRow(CurrentRow());
    }
    // Assistive technology hears of a new current row only while the view has focus.
    if (CurrentRow() != currentBefore && hasFocus())
        notifyFocusedRow();
    if (changed) {
        if (QAccessible::isActive()) {
            QAccessibleEvent within(this, QAccessible::SelectionWithin);
            QAccessible::updateAccessibility(&within);
        }
        emit selectionChanged();
    }
}

void TLineView::notifyFocusedRow() {
    // Nothing is sent while no assistive technology listens or no row is current.
    if (!QAccessible::isActive() || CurrentRow() < 0)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(CurrentRow());
    QAccessible::updateAccessibility(&focus);
}

// Up and Down: the row above or below the current one (the top row shown when there is none)
// becomes current, alone or, with Shift, with the rows back to the anchor.
void TLineView::moveCurrent(int step, bool extend) {
    applyPendingGeometry();
    const int current = CurrentRow();
    // Without a current row the top row shown becomes current; otherwise the step is clamped, so
    // Up on row 0 stays on 0. The only caller ensures there is at least one line.
    const int row = current < 0 ? std::min(TopRow(), LineCount() - 1)
                                : std::clamp(current + step, 0, LineCount() - 1);
    select(row, extend ? TSelect::Range : TSelect::Only);
    scrollToRow(row);
}

void TLineView::scrollToRow(int row) {
    applyPendingGeometry();
    QScrollBar* bar = verticalScrollBar();
    // Scrolling is minimal: a row above the top becomes the top, and a row below becomes the last
    // full row. For example, with 6 full rows and top 10, row 16 gives the value 11.
    if (row < TopRow())
        bar->setValue(row);
    else if (row >= TopRow() + fullRowsShown())
        bar->setValue(row - fullRowsShown() + 1);
}

std::optional<std::string> TLineView::rowPath(int row) const {
    // Without a callback no row names a path.
    if (!m_rowPath)
        return std::nullopt;
    std::optional<std::string> path = m_rowPath(row);
    // An empty string counts as no path, as TRowPath allows.
    if (path && path->empty())
        return std::nullopt;
    return path;
}

// Appends only note that the ranges are stale; one queued call brings them up to date.
void TLineView::scheduleGeometry() {
    // The flag merges any number of appends into a single queued call.
    if (m_geometryPending)
        return;
    m_geometryPending = true;
    // The queued call runs once control returns to the event loop; a paint or key handled earlier
    // applies the ranges itself.
    QMetaObject::invokeMethod(this, &TLineView::applyPendingGeometry, Qt::QueuedConnection);
}

void TLineView::applyGeometry() {
    // The flag is cleared first, so a queued call arriving afterwards does nothing.
    m_geometryPending = false;
    const int shown = fullRowsShown();
    QScrollBar* vertical = verticalScrollBar();
    // For example, 100 lines with 6 full rows give a maximum of 94; with fewer lines than rows the
    // maximum is 0.
    vertical->setRange(0, std::max(0, LineCount() - shown));
    vertical->setPageStep(shown);
    vertical->setSingleStep(1);

    const qreal column = columnWidth();
    const int textWidth = std::max(0, viewport()->width() - GutterWidth());
    // The wider of the column estimate and the widest row actually painted sets the content width.
    const qreal longest = std::max<qreal>(m_longestColumns * column, m_widestPainted);
    // For example, 120 columns at 7 pixels plus padding on both sides give 848; in a text width of
    // 600 the horizontal maximum is 248.
    const int content = static_cast<int>(std::ceil(longest)) + 2 * TextPadding;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, content - textWidth));
    horizontal->setPageStep(std::max(1, textWidth));
    // One arrow step moves one column, never less than a pixel.
    horizontal->setSingleStep(std::max(1, static_cast<int>(std::lround(column))));

    // This comes after the vertical range is set, so the maximum already counts the new lines.
    if (m_scrollToEnd) {
        m_scrollToEnd = false;
        vertical->setValue(vertical->maximum());
    }
}

} // namespace sumbrook
