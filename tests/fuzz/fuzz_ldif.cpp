// The LDIF store on any bytes: the file is refused with a line, or every object the store
// reports is found again as itself under the one full name it was reported under.
#include "nwclient/LdifStore.h"
#include "nwclient/Tree.h"
#include "nwclient/automation/ControlError.h"
#include "tests/fuzz/FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("ldif", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string file = "/proc/self/fd/" + std::to_string(fd);
  try {
    nwclient::TreeConfig config;
    config.name = "T";
    nwclient::Tree tree(
        config, [&](const nwclient::TreeConfig&) { return std::make_unique<nwclient::LdifStore>(file, ""); });
    nwclient::DirectoryStore& store = tree.store();
    // Every object, as listing from the top finds it, and as both scopes of a search do.
    std::size_t seen = 0;
    std::function<void(const nwclient::TreeObject&, int)> walk = [&](const nwclient::TreeObject& parent,
                                                                     int depth) {
      for (const nwclient::TreeObject& child : tree.children(parent)) {
        if (++seen > 2000 || depth > 50) return;
        const std::optional<nwclient::FullName> name = nwclient::FullName::parse(child.fullName);
        FUZZ_CHECK(name, "a listed object's full name parses");
        const std::optional<nwclient::TreeObject> found = tree.find(name->components);
        FUZZ_CHECK(found && found->dn == child.dn, "a listed object is found as itself");
        walk(child, depth + 1);
      }
    };
    walk(tree.root(), 0);
    const std::vector<std::string> every{
        "top",    "person",       "inetOrgPerson", "organization", "organizationalUnit",
        "device", "groupOfNames", "domain",        "dcObject",     "extensibleObject"};
    for (nwclient::SearchScope scope : {nwclient::SearchScope::OneLevel, nwclient::SearchScope::Subtree}) {
      for (const nwclient::DirectoryObject& object : store.searchNow("", scope, every)) {
        const std::optional<std::string> fullName = tree.fullNameOf(object);
        if (!fullName) continue;
        const std::optional<nwclient::FullName> name = nwclient::FullName::parse(*fullName);
        FUZZ_CHECK(name, "a reported full name parses");
        const std::optional<nwclient::TreeObject> found = tree.find(name->components);
        FUZZ_CHECK(found && found->dn == object.dn, "a reported object reads back as itself");
      }
    }
  } catch (const nwclient::ControlError&) {
    // Refused, with the file and the line.
  }
  close(fd);
  return 0;
}
