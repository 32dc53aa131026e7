/*
 * Maps between an entry's LDAP object classes and the class names the directory controls report,
 * in both directions. Both directions use one ordered table and compare without regard to letter
 * case.
 */
#include "nwclient/ClassNames.h"

#include "nwclient/Text.h"

#include <array>

namespace nwclient {
namespace {

struct Mapping {
  const char* objectClass;
  const char* className;
};

// Order matters: an entry that is both organization and dcObject is an Organization.
constexpr std::array<Mapping, 12> kMappings{{
    {"organization", "Organization"},
    {"organizationalUnit", "Organizational Unit"},
    {"inetOrgPerson", "User"},
    {"organizationalPerson", "User"},
    {"person", "User"},
    {"posixAccount", "User"},
    {"groupOfNames", "Group"},
    {"groupOfUniqueNames", "Group"},
    {"posixGroup", "Group"},
    {"organizationalRole", "Organizational Role"},
    {"domain", "Domain"},
    {"dcObject", "Domain"},
}};

}  // namespace

std::string classNameOf(const std::vector<std::string>& objectClasses) {
  // The table's order decides, not the entry's, so {"dcObject", "organization"} gives
  // "Organization".
  for (const Mapping& mapping : kMappings)
    for (const std::string& objectClass : objectClasses)
      if (equalsIgnoringCase(objectClass, mapping.objectClass)) return mapping.className;
  // {"top", "device"} gives "device". An empty list, or one holding only "top", gives the root
  // class.
  for (const std::string& objectClass : objectClasses)
    if (!equalsIgnoringCase(objectClass, "top")) return objectClass;
  return kRootClassName;
}

std::vector<std::string> objectClassesFor(const std::string& className) {
  std::vector<std::string> classes;
  // Every matching row counts, so "user" yields four classes.
  for (const Mapping& mapping : kMappings)
    if (equalsIgnoringCase(className, mapping.className)) classes.emplace_back(mapping.objectClass);
  if (classes.empty()) classes.push_back(className);
  return classes;
}

}  // namespace nwclient
