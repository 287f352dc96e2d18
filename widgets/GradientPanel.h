// A panel painted with a linear gradient between two colours, from top to bottom or from left
// to right; one colour when both are equal. Its children are laid out by the window.
#pragma once

#include <QColor>
#include <QFrame>

namespace sumbrook {

class TGradientPanel : public QFrame {
    Q_OBJECT

public:
    explicit TGradientPanel(QWidget* parent = nullptr);

    // Qt::Vertical runs from the top edge (from) to the bottom edge (to); Qt::Horizontal from
    // the left edge to the right edge.
    void SetGradient(const QColor& from, const QColor& to,
                     Qt::Orientation direction = Qt::Vertical);
    void SetColor(const QColor& color) { SetGradient(color, color); }

    Qt::Orientation Direction() const { return m_direction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_from{Qt::white};
    QColor m_to{Qt::white};
    Qt::Orientation m_direction = Qt::Vertical;
};

} // namespace sumbrook
