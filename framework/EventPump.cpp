#include "framework/EventPump.h"

#include <QCoreApplication>

namespace framework {
namespace {

PumpHook& hook() {
  static PumpHook current;
  return current;
}

}  // namespace

void processPendingEvents() {
  if (hook()) hook()();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

PumpHook setPumpHook(PumpHook next) {
  PumpHook previous = std::move(hook());
  hook() = std::move(next);
  return previous;
}

}  // namespace framework
