/*
 * Hosts an automation component as a Qt widget. The constructor creates the component from the
 * registry, routes its events into the virtual InvokeEvent and embeds its window when it has one.
 * Property reads, property writes and method calls all go through the default interface, which is
 * fetched on first use and then cached.
 */
#include "ndk/OleControl.h"

#include "framework/HandlerGuard.h"
#include "nwclient/automation/Registry.h"

#include <QVBoxLayout>

TOleControl::TOleControl(QWidget* parent, const char* classId)
    : QWidget(parent), component_(nwclient::Registry::instance().create(classId)) {
  component_->setEventSink([this](nwclient::DispId event, const std::vector<nwclient::Variant>& args) {
    // Whatever escapes a handler goes to the guard, which shows it, instead of going back into the
    // component.
    framework::guarded([&] { InvokeEvent(event, args); });
  });
  if (QWidget* window = component_->createWindow(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window);
    setFocusProxy(window);
  } else {
    setVisible(false);  // an invisible control shows nothing on its form
  }
}

// Clearing the sink drops the lambda that captured this, so no event can reach the object while it
// is being destroyed.
TOleControl::~TOleControl() { component_->setEventSink({}); }

const nwclient::DispatchPtr& TOleControl::DefaultInterface() {
  if (!interface_) interface_ = component_->defaultInterface();
  return interface_;
}

nwclient::Variant TOleControl::GetProperty(nwclient::DispId member, std::vector<nwclient::Variant> index) {
  return DefaultInterface()->get(member, std::move(index));
}

void TOleControl::SetProperty(nwclient::DispId member, nwclient::Variant value) {
  DefaultInterface()->put(member, std::move(value));
}

nwclient::Variant TOleControl::InvokeMethod(nwclient::DispId member, std::vector<nwclient::Variant> args) {
  return DefaultInterface()->call(member, std::move(args));
}

void TOleControl::InvokeEvent(nwclient::DispId, const std::vector<nwclient::Variant>&) {}
