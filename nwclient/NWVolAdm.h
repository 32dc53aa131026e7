#pragma once

#include "nwclient/automation/Component.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

namespace nwclient {

class Client;
class Volume;

// A volume and the entries of its files. Writing a file entry's OwnerName makes the user
// the file's owner: its POSIX owner ("uid" volumes) or the extended attribute
// user.nwclient.owner ("xattr" volumes).
class NWVolAdm : public Component {
 public:
  explicit NWVolAdm(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override;

  // The user id of a user object, looked up once: the tree's uid attribute of the entry,
  // else the system's user of the object's own name.
  uid_t ownerId(const std::string& fullName);

 private:
  void setFullName(const std::string& root);
  DispatchPtr fileEntry(const std::string& path);

  std::shared_ptr<Client> client_;
  Volume* volume_ = nullptr;
  std::map<std::string, uid_t> ownerIds_;
};

}  // namespace nwclient
