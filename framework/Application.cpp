#include "framework/Application.h"

#include "framework/HandlerGuard.h"

#include <QIcon>

#include <malloc.h>

namespace framework {

namespace {

// A directory's worker thread builds what a search finds; this thread turns it into names
// and frees it. With an arena per thread, what is freed in one arena cannot serve the other
// thread's allocations, and the worker's arena grows beside the main one: about 18 MiB more
// at the peak of a 100,000-user search. The two threads are seldom busy at once, so one
// arena costs no time. It must be set before Qt starts a thread of its own; the argument
// passes through untouched.
int& beforeAnyThread(int& argc) {
  mallopt(M_ARENA_MAX, 1);
  return argc;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(beforeAnyThread(argc), argv) {
  applyApplicationLook();
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    handleException(std::current_exception());
    return false;
  }
}

void applyApplicationLook() {
  QApplication::setApplicationName(QStringLiteral("Halvorn"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/halvorn.png")));
  QApplication::setFont(dialogFont());
}

QFont dialogFont() {
  // Liberation Sans is metric-compatible with Arial, a little wider than MS Sans Serif at
  // 11 pixels; narrowed a touch, every text of the layouts fits its label whole.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  font.setStretch(92);
  return font;
}

QFont fixedFont() {
  QFont font(QStringLiteral("Liberation Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(11);
  return font;
}

}  // namespace framework
