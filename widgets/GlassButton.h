// A glass-style push button: a glossy face that glows in its glow colour under the mouse. The
// Tab key reaches it (a click does not take the focus from where the user types), it shows the
// focus with a darker border, and its "&" letter answers Alt+letter while it is visible.
#pragma once

#include <QColor>
#include <QPushButton>

namespace sumbrook {

class TGlassButton : public QPushButton {
    Q_OBJECT

public:
    explicit TGlassButton(const QString& text = QString(), QWidget* parent = nullptr);

    void SetGlowColor(const QColor& color);
    // The face colour; an invalid colour (the default) gives the neutral glass face.
    QColor BackgroundColor() const { return m_background; }
    void SetBackgroundColor(const QColor& color);

private:
    void restyle();

    QColor m_glow{0x8D, 0xBD, 0xFF};
    QColor m_background;
};

} // namespace sumbrook
