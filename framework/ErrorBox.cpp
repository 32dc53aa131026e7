/*
 * Sends every error box and notice through one interceptor held in a function-local static. When a
 * test has installed one, it receives the kind and text. Otherwise a modal box opens, titled with
 * the application name, over the active window.
 */
#include "framework/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace framework {
namespace {

BoxInterceptor& interceptor() {
  static BoxInterceptor current;
  return current;
}

void showBox(BoxKind kind, const QString& text) {
  if (interceptor()) {
    interceptor()(kind, text);
    return;
  }
  QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QApplication::applicationName(), text, QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

}  // namespace

// The hooks are swapped by move, so the caller gets back exactly the hook it replaced and can put
// it back.
BoxInterceptor setBoxInterceptor(BoxInterceptor next) {
  BoxInterceptor previous = std::move(interceptor());
  interceptor() = std::move(next);
  return previous;
}

void showErrorBox(const QString& text) { showBox(BoxKind::Error, text); }

void showMessage(const QString& text) { showBox(BoxKind::Message, text); }

}  // namespace framework
