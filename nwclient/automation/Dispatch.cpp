#include "nwclient/automation/Dispatch.h"

#include "nwclient/automation/ControlError.h"

#include <string>

namespace nwclient {

// get, put and call only map onto invoke with the matching kind; put sends the value as the only
// argument.
Variant Dispatch::get(DispId member, std::vector<Variant> index) {
  return invoke(member, InvokeKind::PropertyGet, index);
}

void Dispatch::put(DispId member, Variant value) {
  invoke(member, InvokeKind::PropertyPut, arguments(std::move(value)));
}

Variant Dispatch::call(DispId member, std::vector<Variant> args) {
  return invoke(member, InvokeKind::Method, args);
}

// Chooses the German word for the kind of member that was missing and throws a ControlError naming
// the object and the DISPID.
void throwUnknownMember(const char* object, DispId member, InvokeKind kind) {
  const char* what = kind == InvokeKind::Method        ? "Methode"
                     : kind == InvokeKind::PropertyGet ? "lesbare Eigenschaft"
                                                       : "schreibbare Eigenschaft";
  throw ControlError(std::string(object) + ": keine " + what + " mit DISPID " + std::to_string(member) + ".");
}

}  // namespace nwclient
