#include "WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace sumbrook {

QRect ClampedGeometry(const QRect& wanted, const QMargins& frame, const QRect& area,
                      const QSize& minimum) {
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = wanted.size().boundedTo(room).expandedTo(minimum);
    // The frame's left and top edges stay in the area; so does its far edge where it fits.
    const int left = area.left() + frame.left();
    const int top = area.top() + frame.top();
    const int right = area.right() - frame.right() - size.width() + 1;
    const int bottom = area.bottom() - frame.bottom() - size.height() + 1;
    const int x = std::max(left, std::min(wanted.x(), right));
    const int y = std::max(top, std::min(wanted.y(), bottom));
    return QRect(QPoint(x, y), size);
}

void KeepOnScreen(QWidget& window) {
    const QRect wanted = window.geometry();
    QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = window.screen();
    if (!screen)
        return;
    QMargins frame;
    if (window.isVisible()) {
        const QRect outer = window.frameGeometry();
        frame = QMargins(wanted.left() - outer.left(), wanted.top() - outer.top(),
                         outer.right() - wanted.right(), outer.bottom() - wanted.bottom());
    } else {
        // Before the first show the window manager has not framed the window yet: allow for a
        // title bar and thin borders.
        const int border = 4;
        const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border;
        frame = QMargins(border, title, border, border);
    }
    const QRect placed =
        ClampedGeometry(wanted, frame, screen->availableGeometry(), window.minimumSizeHint());
    if (placed != wanted)
        window.setGeometry(placed);
}

} // namespace sumbrook
