#include "nwclient/automation/Component.h"

namespace nwclient {

// Component events pass to the sink either directly or queued through a channel that the component
// owns.
Component::Component() : channel_(std::make_shared<EventChannel>()) {}

Component::~Component() { channel_->close(); }

QWidget* Component::createWindow(QWidget*) { return nullptr; }

void Component::fireEvent(DispId event, std::vector<Variant> args) {
  if (sink_) sink_(event, args);
}

void Component::postEvent(DispId event, std::vector<Variant> args) {
  // The task captures this directly; the destructor closes the channel, which drops tasks still
  // queued before the component is gone.
  channel_->post([this, event, args = std::move(args)]() mutable { fireEvent(event, std::move(args)); });
}

}  // namespace nwclient
