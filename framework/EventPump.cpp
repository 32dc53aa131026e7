#include "framework/EventPump.h"

#include <QCoreApplication>
#include <chrono>
#include <ctime>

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

// The coarse clock costs next to nothing to read (it is the kernel's last tick, a few
// milliseconds fine), and the walk pumps once per file.
std::chrono::microseconds coarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) +
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

void processPendingEvents() {
  if (hook()) hook()();
  static std::chrono::microseconds lastPoll{0};
  const auto now = coarseNow();
  if (now - lastPoll >= kPollInterval) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastPoll = coarseNow();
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
