/*
 * Maps class identifiers to component factories; the standard components are registered when the
 * singleton is built.
 */
#include "nwclient/automation/Registry.h"

#include "nwclient/automation/ControlError.h"

namespace nwclient {

void registerStandardComponents(Registry& registry);

Registry::Registry() { registerStandardComponents(*this); }

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

Registry::Factory Registry::registerClass(const std::string& classId, Factory factory) {
  Factory previous;
  // The previous factory is saved before any change, so that it can be handed back to the caller.
  if (auto found = factories_.find(classId); found != factories_.end()) previous = std::move(found->second);
  // An empty factory removes the identifier, so restoring an empty previous factory unregisters
  // the class again.
  if (factory)
    factories_[classId] = std::move(factory);
  else
    factories_.erase(classId);
  return previous;
}

void Registry::registerClassIfAbsent(const std::string& classId, Factory factory) {
  if (!factories_.count(classId)) factories_[classId] = std::move(factory);
}

ComponentPtr Registry::create(const std::string& classId) const {
  const auto found = factories_.find(classId);
  if (found == factories_.end()) throw ControlError("Klasse nicht registriert: " + classId);
  // Exceptions thrown by a factory pass through to the caller unchanged.
  ComponentPtr component = found->second();
  if (!component) throw ControlError("Komponente " + classId + " kann nicht erzeugt werden.");
  return component;
}

// Saves the factory it replaced; nested registrations for the same identifier must end in reverse
// order for each to restore the right one.
ScopedRegistration::ScopedRegistration(std::string classId, Registry::Factory factory)
    : classId_(std::move(classId)),
      previous_(Registry::instance().registerClass(classId_, std::move(factory))) {}

ScopedRegistration::~ScopedRegistration() {
  Registry::instance().registerClass(classId_, std::move(previous_));
}

}  // namespace nwclient
