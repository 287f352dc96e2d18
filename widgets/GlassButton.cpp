/*
 * Draws a push button through a style sheet that restyle builds anew whenever the glow or
 * background colour changes. The resting face comes from the background, the hover face from the
 * midpoint of background and glow, the pressed face from a darker glow, and the focus border from
 * a much darker glow.
 */
#include "GlassButton.h"

namespace sumbrook {

namespace {

QColor mixed(const QColor& a, const QColor& b) {
    // Each channel is the average of the two, rounded down: black and white give (127, 127, 127);
    // alpha is not kept.
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// A glossy vertical face: a light upper half over a deeper lower half.
QString glassFace(const QColor& base) {
    // The stops at 0.49 and 0.5 put a hard edge across the middle, the split between the light
    // upper half and the deeper lower half.
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.49 %2, "
                          "stop:0.5 %3, stop:1 %4)")
        .arg(base.lighter(118).name(), base.lighter(104).name(), base.darker(108).name(),
             base.lighter(102).name());
}

} // namespace

TGlassButton::TGlassButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    // Tab focus only: clicking the button does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    restyle();
}

void TGlassButton::SetGlowColor(const QColor& color) {
    m_glow = color;
    restyle();
}

void TGlassButton::SetBackgroundColor(const QColor& color) {
    m_background = color;
    restyle();
}

void TGlassButton::restyle() {
    // An unset background, an invalid QColor, falls back to a fixed light grey.
    const QColor base = m_background.isValid() ? m_background : QColor(0xF2, 0xF4, 0xF8);
    const QColor glow = mixed(base, m_glow);
    // The focus rule widens the border by 1px and narrows the padding by 1px, so the button keeps
    // its size when it takes the focus.
    setStyleSheet(QStringLiteral("QPushButton { color: black; border: 1px solid %1; border-radius: "
                                 "4px; padding: 2px 8px; background: %2; }"
                                 "QPushButton:hover { border-color: %3; background: %4; }"
                                 "QPushButton:pressed { border-color: %3; background: %5; }"
                                 "QPushButton:focus { border: 2px solid %6; padding: 1px 7px; }"
                                 "QPushButton:disabled { color: gray; }")
                      .arg(base.darker(170).name(), glassFace(base), m_glow.darker(130).name(),
                           glassFace(glow), glassFace(m_glow.darker(110)),
                           m_glow.darker(220).name()));
}

} // namespace sumbrook
