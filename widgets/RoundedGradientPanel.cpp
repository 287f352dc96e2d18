/*
 * Paints in three steps: clip to the rounded outline, fill the top and bottom halves with their
 * own vertical gradients, then stroke the outline unclipped so the whole border line shows. Every
 * setter stores its values and asks for a repaint.
 */
#include "RoundedGradientPanel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace sumbrook {

namespace {

QLinearGradient verticalGradient(const QRectF& area, const QColor& from, const QColor& to) {
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

} // namespace

TRoundedGradientPanel::TRoundedGradientPanel(QWidget* parent)
    : QWidget(parent) {}

void TRoundedGradientPanel::SetFill(const QColor& from, const QColor& to) {
    m_fillFrom = from;
    m_fillTo = to;
    update();
}

void TRoundedGradientPanel::SetMirror(const QColor& from, const QColor& to) {
    m_mirrorFrom = from;
    m_mirrorTo = to;
    update();
}

void TRoundedGradientPanel::SetBorderColor(const QColor& color) {
    m_border = color;
    update();
}

void TRoundedGradientPanel::SetRounding(int radius) {
    m_rounding = radius;
    update();
}

void TRoundedGradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel border lies on whole pixels.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, m_rounding, m_rounding);

    painter.setClipPath(shape);
    const qreal middle = outline.center().y();
    const QRectF upper(outline.left(), outline.top(), outline.width(), middle - outline.top());
    // A 100 px high panel gives an outline from 0.5 to 99.5 with its middle at 50, so each half is
    // 49.5 px high.
    const QRectF lower(outline.left(), middle, outline.width(), outline.bottom() - middle);
    painter.fillRect(upper, verticalGradient(upper, m_fillFrom, m_fillTo));
    painter.fillRect(lower, verticalGradient(lower, m_mirrorFrom, m_mirrorTo));
    // Clipping is turned off before the stroke; with it on, the outer half of the border line
    // would be cut away.
    painter.setClipping(false);

    painter.setPen(QPen(m_border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace sumbrook
