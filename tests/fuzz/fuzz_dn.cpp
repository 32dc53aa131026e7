// DNs and full names: ToDottedName never fails; a DN that parses keeps its own key through
// its suffixes; a full name that parses is rebuilt to the same components.
#include "nwclient/DistinguishedName.h"
#include "nwclient/FullName.h"
#include "nwclient/NameForms.h"
#include "nwclient/Text.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The result is ignored; the call only has to return without fault on any input.
  nwclient::toDottedName(text);
  if (const std::optional<nwclient::DistinguishedName> dn = nwclient::DistinguishedName::parse(text)) {
    // count runs up to size inclusive, so both the empty suffix and the whole DN are checked.
    for (std::size_t count = 0; count <= dn->size(); ++count) {
      const nwclient::DistinguishedName top = dn->suffix(count);
      FUZZ_CHECK(top.size() == count, "a suffix has the RDNs asked for");
      FUZZ_CHECK(dn->endsWith(top), "a DN ends with its own suffix");
    }
    // parent, value and leafText are called only when there is at least one RDN.
    if (!dn->empty()) {
      FUZZ_CHECK(dn->parent().size() + 1 == dn->size(), "the parent is one RDN shorter");
      for (std::size_t i = 0; i < dn->size(); ++i) dn->value(i);
      dn->leafText();
    }
  }
  if (const std::optional<nwclient::FullName> name = nwclient::FullName::parse(text)) {
    // The name is rebuilt from its tree's root plus each component after a backslash, passed
    // through mapBackslashes. Parsing it again must give exactly the same components, and the tree
    // only up to case.
    std::string rebuilt = nwclient::FullName::rootOf(name->tree);
    for (const std::string& component : name->components)
      rebuilt += '\\' + nwclient::mapBackslashes(component);
    const std::optional<nwclient::FullName> again = nwclient::FullName::parse(rebuilt);
    FUZZ_CHECK(again && again->components == name->components, "a full name rebuilds to its components");
    FUZZ_CHECK(nwclient::equalsIgnoringCase(again->tree, name->tree), "the tree stays");
  }
  return 0;
}
