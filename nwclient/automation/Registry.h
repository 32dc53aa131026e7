#pragma once

#include "nwclient/automation/Component.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nwclient {

class Client;

// Creates components from their class identifiers and holds the client they work for.
// This is the one piece of global state of nwclient.
class Registry {
 public:
  using Factory = std::function<ComponentPtr()>;

  static Registry& instance();

  // Replaces whatever was registered under the identifier; returns the previous factory.
  Factory registerClass(const std::string& classId, Factory factory);

  // A class that is not registered, or a factory that fails, is a ControlError.
  ComponentPtr create(const std::string& classId) const;

  // The client the standard components serve, read from the client configuration on
  // first use. Its failure to start is a ControlError naming the file and the problem.
  std::shared_ptr<Client> client();
  // The same, or null when the client cannot start: for the platform calls, which answer
  // with a result code instead of a failure.
  std::shared_ptr<Client> clientIfStarted() noexcept;
  // Tests put a client of their own in place; null makes the next client() read the
  // configuration again.
  void setClient(std::shared_ptr<Client> client);

 private:
  Registry();

  std::map<std::string, Factory> factories_;
  std::shared_ptr<Client> client_;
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
