// The browse block's panel: a rounded rectangle whose upper half is filled with one gradient
// and whose lower half with a second, "mirror" gradient, inside a border line. Outside the
// rounded corners the parent shows through.
#pragma once

#include <QColor>
#include <QWidget>

namespace sumbrook {

class TRoundedGradientPanel : public QWidget {
    Q_OBJECT

public:
    explicit TRoundedGradientPanel(QWidget* parent = nullptr);

    // Each gradient runs from top (from) to bottom (to) over its half.
    void SetFill(const QColor& from, const QColor& to);
    void SetMirror(const QColor& from, const QColor& to);
    void SetBorderColor(const QColor& color);
    // The corner radius in pixels.
    void SetRounding(int radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillFrom{Qt::white};
    QColor m_fillTo{Qt::white};
    QColor m_mirrorFrom{Qt::white};
    QColor m_mirrorTo{Qt::white};
    QColor m_border{Qt::gray};
    int m_rounding = 10;
};

} // namespace sumbrook
