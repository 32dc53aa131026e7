#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace nwclient {

struct TreeConfig;

struct OwnerId {
  enum Kind { Found, NoId, InvalidId, SystemAccount };
  Kind kind = NoId;
  uid_t uid = 0;        // Found, SystemAccount
  std::string problem;  // otherwise: what the operator reads, naming the user
};

// A user's numeric owner: the entry's uid attribute (`uidValues`), else the system's user
// database (NSS: sssd and winbind answer too) by the first of `loginNames` it knows: the
// values of the tree's login attributes, then the object's own name. The id of a system
// account is refused. `user` names the user in messages.
OwnerId lookUpOwnerId(const TreeConfig& tree, const std::string& user,
                      const std::vector<std::string>& uidValues, const std::vector<std::string>& loginNames);

}  // namespace nwclient
