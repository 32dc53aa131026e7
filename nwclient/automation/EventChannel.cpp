#include "nwclient/automation/EventChannel.h"

#include <QMetaObject>

namespace nwclient {

EventChannel::EventChannel() : target_(std::make_unique<QObject>()) {}

EventChannel::~EventChannel() { close(); }

void EventChannel::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!target_) return;
  QMetaObject::invokeMethod(target_.get(), std::move(task), Qt::QueuedConnection);
}

void EventChannel::close() {
  std::unique_ptr<QObject> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = std::move(target_);
  }
  // Deleting the target drops the calls still queued for it.
}

}  // namespace nwclient
