#pragma once

#include <string>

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

}  // namespace nwclient
