#pragma once

#include "framework/ErrorBox.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Acts on the next modal window that opens (a dialog's exec() blocks the test): the action
// runs inside that window's modal loop. Fails the test (by a recorded message) when no
// modal window opens within the time.
void whenModal(std::function<void(QWidget* modal)> action, int timeoutMs = 5000);

// Records the error boxes and messages shown while it lives, instead of showing them.
class BoxRecorder {
 public:
  BoxRecorder();
  QStringList errors;
  QStringList messages;

 private:
  framework::ScopedBoxInterceptor interceptor_;
};

// Clicks the push button with that text in the window; false when there is none.
bool clickButton(QWidget* window, const QString& text);
