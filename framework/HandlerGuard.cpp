#include "framework/HandlerGuard.h"

#include "framework/ErrorBox.h"

#include <QString>
#include <cstdio>

namespace framework {

void handleException(std::exception_ptr failure) noexcept {
  try {
    QString text;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      text = QString::fromUtf8(e.what());
    } catch (...) {
      text = QStringLiteral("Unbekannter Fehler.");
    }
    showErrorBox(text);
  } catch (...) {
    // The box itself failed (no memory, a throwing interceptor): there is nobody left to tell.
    std::fputs("Halvorn: a failure could not be shown\n", stderr);
  }
}

}  // namespace framework
