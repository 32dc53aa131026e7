#pragma once

#include "nwclient/automation/Component.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nwclient {

// Creates components from their class identifiers. It knows no component itself: the
// client registers its own, and tests their fakes.
class Registry {
 public:
  using Factory = std::function<ComponentPtr()>;

  static Registry& instance();

  // Replaces whatever was registered under the identifier; returns the previous factory.
  Factory registerClass(const std::string& classId, Factory factory);
  // Registers the factory unless one is registered under the identifier already.
  void registerClassIfAbsent(const std::string& classId, Factory factory);

  // A class that is not registered, or a factory that fails, is a ControlError.
  ComponentPtr create(const std::string& classId) const;

 private:
  Registry();

  std::map<std::string, Factory> factories_;
};

// RAII: registers a factory for the lifetime of the object, then restores the previous one.
class ScopedRegistration {
 public:
  ScopedRegistration(std::string classId, Registry::Factory factory);
  ~ScopedRegistration();
  ScopedRegistration(const ScopedRegistration&) = delete;
  ScopedRegistration& operator=(const ScopedRegistration&) = delete;

 private:
  std::string classId_;
  Registry::Factory previous_;
};

}  // namespace nwclient
