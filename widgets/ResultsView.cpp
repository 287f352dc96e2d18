/*
 * Draws the gutter left of the rows: each drawn row's 1-based number, right-aligned after the
 * marker, and its marker image when the list has that index. The gutter width grows with the digit
 * count of the highest drawn row, using a cached digit width that changeEvent refreshes.
 */
#include "ResultsView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace sumbrook {

namespace {

// The gutter from the left: the marker image, then the line number right-aligned before a pad.
constexpr int MarkerLeft = 1;
constexpr int NumberLeft = MarkerLeft + TImageList::Width + 1;
constexpr int NumberRight = 4;
const QColor GutterColour(0xF0, 0xF0, 0xF0);
const QColor GutterEdgeColour(0xC0, 0xC0, 0xC0);
const QColor NumberColour(0x80, 0x80, 0x80);

// Counts decimal digits: 0 to 9 give 1, 10 gives 2, 1000 gives 4.
int digitCount(int value) {
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

} // namespace

TResultsView::TResultsView(QWidget* parent)
    : TLineView(parent) {
    // Rows come in as a verification goes; a user reading an earlier one keeps his place.
    setFollowEnd(true, true);
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPixelSize(13);
    mono.setFixedPitch(true);
    mono.setStyleHint(QFont::Monospace);
    setFont(mono);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setRightMargin(RightMarginColumn);
    // It starts as the results of a run start.
    for (const std::string& row : TResultsModel().rows)
        AppendLine(row);
    relayout();
}

void TResultsView::ClearMarkers() {
    m_markers.Clear();
    viewport()->update();
}

void TResultsView::SetMarker(int row, int image) {
    // Repaints the row only when the marker list reports a change and the gutter draws that row.
    if (m_markers.Set(row, image) && row < gutterRows())
        updateRow(row);
}

std::optional<int> TResultsView::Marker(int row) const {
    return m_markers.At(row);
}

void TResultsView::SetImages(const TImageList* images) {
    m_images = images;
    viewport()->update();
}

int TResultsView::GutterWidth() const {
    // NumberLeft is 18 px (1 + 16 + 1); with 8 px digits, 99 rows give 18 + 2 x 8 + 4 = 38 and
    // 1000 rows give 18 + 32 + 4 = 54.
    return std::max(MinimumGutterWidth,
                    NumberLeft + digitCount(gutterRows()) * m_digitWidth + NumberRight);
}

QRect TResultsView::MarkerRect(int row) const {
    const QRect line = RowRect(row);
    // Centred on the row: a 20 px row puts the 16 px image 2 px below its top.
    return QRect(MarkerLeft, line.top() + (line.height() - TImageList::Height) / 2,
                 TImageList::Width, TImageList::Height);
}

QString TResultsView::RowDescription(int row) const {
    switch (Marker(row).value_or(-1)) {
    case 0:
        return QStringLiteral("OK");
    case 1:
        return QStringLiteral("error");
    case 2:
        return QStringLiteral("not in the list");
    default:
        return {};
    }
}

void TResultsView::changeEvent(QEvent* event) {
    // Keeps m_digitWidth in step with the font, including the one set in the constructor.
    if (event->type() == QEvent::FontChange)
        m_digitWidth = digitWidth();
    TLineView::changeEvent(event);
}

int TResultsView::digitWidth() const {
    return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
}

void TResultsView::paintGutter(QPainter& painter, const QRect& strip, int first, int last) {
    const int width = GutterWidth();
    painter.fillRect(strip, GutterColour);
    painter.setPen(GutterEdgeColour);
    painter.drawLine(width - 1, strip.top(), width - 1, strip.bottom());
    painter.setPen(NumberColour);
    const QFontMetrics metrics(font());
    const int numberWidth = width - NumberLeft - NumberRight;
    // Rows before 0 are skipped.
    for (int row = std::max(first, 0); row <= last; ++row) {
        const QRect line = RowRect(row);
        painter.drawText(QRect(NumberLeft, line.top(), numberWidth, line.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(row + 1));
        const std::optional<int> image = Marker(row);
        // m_images is null when unset or when its list was destroyed; the range check keeps Image
        // from throwing.
        if (image && m_images && *image >= 0 && *image < m_images->Count())
            painter.drawPixmap(MarkerRect(row).topLeft(), m_images->Image(*image));
    }
}

} // namespace sumbrook
