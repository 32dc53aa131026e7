// Every byte string a file name can hold travels as a text and comes back unchanged, also
// through a UNC path.
#include "nwclient/FullName.h"
#include "nwclient/Text.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  // A name on Linux holds any byte but "/" and NUL.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  const std::string mapped = nwclient::mapBackslashes(name);
  FUZZ_CHECK(mapped.find('\\') == std::string::npos, "no backslash in a mapped name");
  FUZZ_CHECK(nwclient::unmapBackslashes(mapped) == name, "a name maps back unchanged");
  if (name.empty()) return 0;
  const std::optional<nwclient::UncPath> path = nwclient::UncPath::parse("\\\\S\\V\\dir\\" + mapped);
  FUZZ_CHECK(path && path->components.size() == 2 && path->components[1] == name, "a name in a UNC path");
  return 0;
}
