#pragma once

#include "nwclient/automation/Dispatch.h"
#include "nwclient/automation/EventChannel.h"

#include <functional>
#include <memory>

class QWidget;

namespace nwclient {

// Receives a component's events: the event's DISPID and its arguments.
using EventSink = std::function<void(DispId event, const std::vector<Variant>& args)>;

// A control as a host sees it: a dispatch interface, an optional window, and events.
class Component : public Dispatch, public std::enable_shared_from_this<Component> {
 public:
  // Components are made on the user-interface thread; their events arrive there.
  Component();
  ~Component() override;

  // The control's default dispatch interface.
  DispatchPtr defaultInterface() { return shared_from_this(); }

  // A visible control makes its window inside `parent` (once) and returns it; the parent
  // owns the window. Invisible controls have none.
  virtual QWidget* createWindow(QWidget* parent);

  void setEventSink(EventSink sink) { sink_ = std::move(sink); }

 protected:
  // Hands the event to the sink now; the caller is on the user-interface thread.
  void fireEvent(DispId event, std::vector<Variant> args);

  // Queues the event for the user-interface thread. An event still queued when the
  // component is destroyed is dropped.
  void postEvent(DispId event, std::vector<Variant> args);

  // Work from another thread reaches the component through its channel; holding the
  // channel is safe after the component is gone.
  const std::shared_ptr<EventChannel>& channel() const { return channel_; }

 private:
  EventSink sink_;
  std::shared_ptr<EventChannel> channel_;
};

using ComponentPtr = std::shared_ptr<Component>;

}  // namespace nwclient
