#include "framework/Application.h"

#include "framework/HandlerGuard.h"

#include <QIcon>

namespace framework {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { applyApplicationLook(); }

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
