/*
 * Test helpers around modal windows. whenModal polls every 10 ms, on a timer owned by the
 * application, for a modal widget other than the one active at the call. BoxRecorder sorts
 * intercepted boxes by kind, and clickButton presses a visible button found by its text.
 */
#include "tests/support/Modal.h"

#include "framework/ErrorBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <memory>

void whenModal(std::function<void(QWidget*)> action, int timeoutMs) {
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  auto* timer = new QTimer(qApp);
  // Remembering the modal window that is already active keeps the action from firing on it.
  QWidget* before = QApplication::activeModalWidget();
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      // The timer is stopped and released before the action, because the action may run inside a
      // nested modal loop where further ticks would be delivered.
      action(modal);
      return;
    }
    if (started->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      QTest::qFail("whenModal: no modal window opened in time", __FILE__, __LINE__);
    }
  });
  timer->start(10);
}

BoxRecorder::BoxRecorder()
    : interceptor_([this](framework::BoxKind kind, const QString& text) {
        (kind == framework::BoxKind::Error ? errors : messages).append(text);
      }) {}

bool clickButton(QWidget* window, const QString& text) {
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->text() == text && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
  }
  return false;
}
