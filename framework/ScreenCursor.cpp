/*
 * Pushes a wait cursor onto Qt's override stack; the reset pops every entry, however often it was
 * pushed.
 */
#include "framework/ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace framework {

void showHourglass() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void resetCursor() {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace framework
