// The LDIF store on any bytes: the file is refused with a line, or every object the store
// reports is found again as itself under the one full name it was reported under, and the
// search that hands over values in one go agrees with the search and the values read one
// object at a time.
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
  // Half the inputs are read below a base, so that entries outside it and entries whose
  // parent is missing are fuzzed too; the length decides, so that the bytes keep their
  // meaning.
  const std::string base = size % 2 ? "o=Org" : "";
  try {
    nwclient::TreeConfig config;
    config.name = "T";
    nwclient::Tree tree(config, [&](const nwclient::TreeConfig&) {
      return std::make_unique<nwclient::LdifStore>(file, base);
    });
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
    // halvornctl reads in one go what the window reads object by object.
    const std::vector<std::string> attributes{"objectClass", "cn", "uidNumber"};
    const std::vector<nwclient::DirectoryObject> subtree =
        store.searchNow("", nwclient::SearchScope::Subtree, every);
    std::size_t at = 0;
    store.findWithValues("", nwclient::SearchScope::Subtree, every, attributes,
                         [&](nwclient::FoundEntry& entry) {
                           FUZZ_CHECK(at < subtree.size() && subtree[at].dn == entry.object.dn,
                                      "both searches report the same objects in the same order");
                           ++at;
                           for (std::size_t i = 0; i < attributes.size(); ++i)
                             FUZZ_CHECK(entry.values[i] == store.values(entry.object.dn, attributes[i]),
                                        "values handed over with a search are the object's values");
                         });
    FUZZ_CHECK(at == subtree.size(), "both searches report the same objects");
  } catch (const nwclient::ControlError&) {
    // Refused, with the file and the line.
  }
  close(fd);
  return 0;
}
