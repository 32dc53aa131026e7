#pragma once

#include "nwclient/automation/Component.h"

#include <memory>

namespace nwclient {

class Client;

// The workstation's session: which trees it is attached to (the configured ones, in order).
class NWSess : public Component {
 public:
  explicit NWSess(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace nwclient
