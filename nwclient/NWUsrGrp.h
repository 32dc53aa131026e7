#pragma once

#include "nwclient/automation/Component.h"

namespace nwclient {

// Users and groups. The program places it but calls none of its members.
class NWUsrGrp : public Component {
 public:
  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>&) override {
    throwUnknownMember("NWUsrGrp", member, kind);
  }
};

}  // namespace nwclient
