/*
 * Reading FullName returns the stored name; any other member or call kind goes to
 * throwUnknownMember.
 */
#include "nwclient/NetworkName.h"

#include "nwclient/automation/Members.h"

namespace nwclient {

Variant NetworkName::invoke(DispId member, InvokeKind kind, const std::vector<Variant>&) {
  if (member == member::networkname::FullName && kind == InvokeKind::PropertyGet) return fullName_;
  throwUnknownMember("NWNetworkName", member, kind);
}

}  // namespace nwclient
