#pragma once

#include "nwclient/automation/Dispatch.h"

#include <string>

namespace nwclient {

// A named network object handed to a host: an attached tree, a clicked browse entry.
class NetworkName : public Dispatch {
 public:
  explicit NetworkName(std::string fullName) : fullName_(std::move(fullName)) {}
  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override;
  const std::string& fullName() const { return fullName_; }

 private:
  std::string fullName_;
};

}  // namespace nwclient
