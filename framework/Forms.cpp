#include "framework/Forms.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace framework {

void setFixedBorder(QWidget* window) { window->setFixedSize(window->size()); }

void setDialogButtons(QWidget* window, bool help) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (help) flags |= Qt::WindowContextHelpButtonHint;
  window->setWindowFlags(flags);
}

void centreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace framework
