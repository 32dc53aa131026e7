#pragma once

#include <string>
#include <vector>

namespace nwclient {

class Client;
class Tree;

// "Home Directory" as the directory control returns it, from the raw attribute value:
//  - volume DN, name space and path (cn=FS1_USERS,o=Org#0#home\jdoe) become the volume's
//    full name, a comma and the path (NDS:\\CORP\Org\FS1_USERS,home\jdoe);
//  - an absolute local path below a configured volume's folder becomes the UNC path on
//    that volume;
//  - anything else (a UNC path among it) stays as it is.
std::string homeDirectoryValue(const std::string& raw, Tree& tree, const Client& client);

// Where "Home Directory" is read when the tree's home attribute holds nothing.
inline constexpr const char* kHomeFallbackAttribute = "homeDirectory";

// "Home Directory" of an entry: the values of the tree's home attribute, else those of the
// fallback, each as homeDirectoryValue gives it.
std::vector<std::string> homeDirectoryValues(std::vector<std::string> primary,
                                             std::vector<std::string> fallback, Tree& tree,
                                             const Client& client);

}  // namespace nwclient
