#include "framework/EventPump.h"

#include <QCoreApplication>
#include <chrono>

namespace framework {
namespace {

PumpHook& hook() {
  static PumpHook current;
  return current;
}

// The window system is asked for its events at most this often; Qt's own queue (queued
// calls, posted completions) is emptied on every pump. Asking costs a system call, and the
// walk pumps once per file: a million polls would take longer than the files themselves,
// while a millisecond is far below what an operator can notice.
constexpr std::chrono::microseconds kPollInterval{1000};

}  // namespace

void processPendingEvents() {
  if (hook()) hook()();
  static std::chrono::steady_clock::time_point lastPoll;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPoll >= kPollInterval) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastPoll = std::chrono::steady_clock::now();
  } else {
    QCoreApplication::sendPostedEvents();
  }
}

void processEventsWaiting() {
  if (hook()) hook()();
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

PumpHook setPumpHook(PumpHook next) {
  PumpHook previous = std::move(hook());
  hook() = std::move(next);
  return previous;
}

}  // namespace framework
