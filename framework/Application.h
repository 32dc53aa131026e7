#pragma once

#include <QApplication>
#include <QFont>

namespace framework {

// The application object. Event handlers catch their own failures (HandlerGuard);
// notify() is the last net for anything that still escapes a handler.
class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Name, icon and fonts every window of the program uses; also called by tests that
// build windows without an Application.
void applyApplicationLook();

// The dialog font (stands in for MS Sans Serif 8 pt, 11 pixels) and the fixed-pitch
// list font (stands in for Courier New 8 pt).
QFont dialogFont();
QFont fixedFont();

}  // namespace framework
