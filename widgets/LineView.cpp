#include "LineView.h"

#include "platform/DisplayText.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sumbrook {

namespace {

// Space between the gutter (or the left edge) and the first column, and after the longest line.
constexpr int TextPadding = 4;
const QColor MarginColour(0xC0, 0xC0, 0xC0);

} // namespace

TLineView::TLineView(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    applyGeometry();
}

void TLineView::Clear() {
    std::vector<std::string>().swap(m_lines);
    m_longestColumns = 0;
    m_widestPainted = 0;
    m_scrollToEnd = false;
    applyGeometry();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TLineView::AppendLine(std::string bytes) {
    const int gutterBefore = GutterWidth();
    // Until the geometry catches up, the scroll range is that of the lines before this one.
    const bool showsEnd =
        m_scrollToEnd || verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    m_lines.push_back(std::move(bytes));
    m_longestColumns = std::max(m_longestColumns, DisplayColumns(m_lines.back()));
    m_scrollToEnd = m_followEnd && (!m_followUnlessScrolledAway || showsEnd);
    scheduleGeometry();
    if (GutterWidth() != gutterBefore)
        viewport()->update();
    else
        updateRow(LineCount() - 1);
}

const std::string& TLineView::Line(int row) const {
    if (row < 0 || row >= LineCount())
        throw std::out_of_range("No line " + std::to_string(row));
    return m_lines[static_cast<std::size_t>(row)];
}

int TLineView::RowHeight() const {
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int TLineView::TopRow() const {
    return verticalScrollBar()->value();
}

QRect TLineView::RowRect(int row) const {
    return QRect(0, (row - TopRow()) * RowHeight(), viewport()->width(), RowHeight());
}

void TLineView::paintGutter(QPainter&, const QRect&, int, int) {}

void TLineView::setRightMargin(int columns) {
    m_rightMargin = columns;
    viewport()->update();
}

void TLineView::applyPendingGeometry() {
    if (m_geometryPending)
        applyGeometry();
}

void TLineView::relayout() {
    applyGeometry();
    viewport()->update();
}

void TLineView::updateRow(int row) {
    const int shown = row - TopRow();
    if (shown >= 0 && shown <= fullRowsShown())
        viewport()->update(RowRect(row));
}

void TLineView::paintEvent(QPaintEvent* event) {
    applyPendingGeometry();
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QRect area = event->rect();
    const int rowHeight = RowHeight();
    const int top = TopRow();
    const int first = top + std::max(0, area.top()) / rowHeight;
    const int last = top + std::max(0, area.bottom()) / rowHeight;
    const int gutter = GutterWidth();
    const int left = gutter + TextPadding - horizontalScrollBar()->value();

    painter.save();
    painter.setClipRect(area &
                        QRect(gutter, 0, viewport()->width() - gutter, viewport()->height()));
    if (m_rightMargin > 0) {
        const int x = left + static_cast<int>(std::lround(m_rightMargin * columnWidth()));
        painter.setPen(MarginColour);
        painter.drawLine(x, area.top(), x, area.bottom());
    }
    painter.setPen(palette().color(QPalette::Text));
    int widest = 0;
    for (int row = first; row <= std::min(last, LineCount() - 1); ++row) {
        const QString text = DisplayText(m_lines[static_cast<std::size_t>(row)]);
        painter.drawText(QPoint(left, (row - top) * rowHeight + metrics.ascent()), text);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    painter.restore();

    if (gutter > 0)
        paintGutter(painter, area & QRect(0, 0, gutter, viewport()->height()), first,
                    std::min(last, gutterRows() - 1));
    if (widest > m_widestPainted) {
        m_widestPainted = widest;
        scheduleGeometry();
    }
}

void TLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    applyGeometry();
}

void TLineView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TLineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_widestPainted = 0;
        relayout();
    }
}

void TLineView::keyPressEvent(QKeyEvent* event) {
    applyPendingGeometry();
    const bool toMinimum = event->key() == Qt::Key_Home;
    if (toMinimum || event->key() == Qt::Key_End) {
        QScrollBar* bar = (event->modifiers() & Qt::ControlModifier) ? verticalScrollBar()
                                                                     : horizontalScrollBar();
        bar->triggerAction(toMinimum ? QAbstractSlider::SliderToMinimum
                                     : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

qreal TLineView::columnWidth() const {
    const QFontMetricsF metrics(font());
    return font().fixedPitch() ? metrics.horizontalAdvance(QLatin1Char('0'))
                               : metrics.averageCharWidth();
}

int TLineView::fullRowsShown() const {
    return std::max(1, viewport()->height() / RowHeight());
}

// Appends only note that the ranges are stale; one queued call brings them up to date.
void TLineView::scheduleGeometry() {
    if (m_geometryPending)
        return;
    m_geometryPending = true;
    QMetaObject::invokeMethod(this, &TLineView::applyPendingGeometry, Qt::QueuedConnection);
}

void TLineView::applyGeometry() {
    m_geometryPending = false;
    const int shown = fullRowsShown();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, LineCount() - shown));
    vertical->setPageStep(shown);
    vertical->setSingleStep(1);

    const qreal column = columnWidth();
    const int textWidth = std::max(0, viewport()->width() - GutterWidth());
    const qreal longest = std::max<qreal>(m_longestColumns * column, m_widestPainted);
    const int content = static_cast<int>(std::ceil(longest)) + 2 * TextPadding;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, content - textWidth));
    horizontal->setPageStep(std::max(1, textWidth));
    horizontal->setSingleStep(std::max(1, static_cast<int>(std::lround(column))));

    if (m_scrollToEnd) {
        m_scrollToEnd = false;
        vertical->setValue(vertical->maximum());
    }
}

} // namespace sumbrook
