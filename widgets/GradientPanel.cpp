/*
 * Paints the panel's background from the two colours and the direction that SetGradient stores.
 * When both colours are equal it fills one flat colour; otherwise a linear gradient spans the
 * whole rect. QFrame then draws any frame on top.
 */
#include "GradientPanel.h"

#include <QLinearGradient>
#include <QPainter>

namespace sumbrook {

TGradientPanel::TGradientPanel(QWidget* parent)
    : QFrame(parent) {}

void TGradientPanel::SetGradient(const QColor& from, const QColor& to, Qt::Orientation direction) {
    m_from = from;
    m_to = to;
    m_direction = direction;
    update();
}

void TGradientPanel::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        const QRectF area = rect();
        if (m_from == m_to) {
            painter.fillRect(area, m_from);
        } else {
            // A vertical gradient runs from the top-left corner to the bottom-left corner, and a
            // horizontal one to the top-right corner, so colour changes along one axis only.
            const QPointF end = m_direction == Qt::Vertical ? area.bottomLeft() : area.topRight();
            QLinearGradient gradient(area.topLeft(), end);
            gradient.setColorAt(0, m_from);
            gradient.setColorAt(1, m_to);
            painter.fillRect(area, gradient);
        }
    }
    QFrame::paintEvent(event); // the frame, when one is set, over the fill
}

} // namespace sumbrook
