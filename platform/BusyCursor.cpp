/*
 * Shows the wait cursor from construction until destruction on Qt's stack of override cursors.
 */
#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace sumbrook {

TBusyCursor::TBusyCursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor() {
    QGuiApplication::restoreOverrideCursor();
}

} // namespace sumbrook
