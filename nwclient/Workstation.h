#pragma once

#include <memory>

namespace nwclient {

class Client;

// The workstation's client: what the standard components serve and what the platform calls
// made outside the controls (the path parse, the file functions) answer from. Read from
// the client configuration on first use; one per process, as the workstation's client was.
class Workstation {
 public:
  // A configuration that cannot be used is a ControlError naming the file and the problem.
  static std::shared_ptr<Client> client();
  // The same, or null when the client cannot start: for the platform calls, which answer
  // with a result code instead of a failure.
  static std::shared_ptr<Client> clientIfStarted() noexcept;
  // Puts a client in place (tests, halvornctl with --config); null makes the next client()
  // read the configuration again.
  static void setClient(std::shared_ptr<Client> client);
};

}  // namespace nwclient
