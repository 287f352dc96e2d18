// Where the main window opens: the size and place it asks for, kept inside the part of the
// screen that windows may use, so that no part of it opens out of reach (as a large scale
// factor on a small screen would otherwise do).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace sumbrook {

// The client geometry wanted, moved and if need be shrunk so that it and its frame lie inside
// area; never smaller than minimum (a window that cannot shrink that far keeps its top-left
// corner in the area instead).
QRect ClampedGeometry(const QRect& wanted, const QMargins& frame, const QRect& area,
                      const QSize& minimum);

// Applies ClampedGeometry to a top-level window, on the screen it would open on, with the
// frame its window manager gives it (estimated before the first show).
void KeepOnScreen(QWidget& window);

} // namespace sumbrook
