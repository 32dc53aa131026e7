#pragma once

#include <string>
#include <vector>

namespace nwclient {

// The class name the directory controls report for an entry, from its LDAP object
// classes: the first known class in the mapping's order decides; otherwise the entry's
// first class other than "top", under its LDAP name.
std::string classNameOf(const std::vector<std::string>& objectClasses);

// The LDAP object classes that map to a class name ("User": inetOrgPerson, ...); a name
// outside the mapping stands for the LDAP class of that name.
std::vector<std::string> objectClassesFor(const std::string& className);

// The class of the tree root.
inline constexpr const char* kRootClassName = "Top";

}  // namespace nwclient
