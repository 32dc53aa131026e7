#pragma once

#include "nwclient/FolderCursor.h"
#include "nwclient/automation/Component.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nwclient {

class Client;
class Volume;

// A volume and the entries of its files. Writing a file entry's OwnerName makes the user
// the file's owner: its POSIX owner ("uid" volumes) or the extended attribute
// user.nwclient.owner ("xattr" volumes), as far as the owner rules allow (OwnerRules.h).
// A file that no longer exists is not an error: its entry changes nothing.
class NWVolAdm : public Component {
 public:
  explicit NWVolAdm(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override;

  // The user id of a user object, looked up once: the tree's uid attribute of the entry,
  // else the system's user of the object's own name. A system account is refused.
  uid_t ownerId(const std::string& fullName);

  // What the last file's owner decision was: whether the next file is likely to change.
  void expectChange(bool change) { expectChange_ = change; }

  struct FileRef;

 private:
  DispatchPtr entryFor(FileRef file, const std::string& text);
  void setFullName(const std::string& root);
  uid_t lookUpOwnerId(const std::string& fullName);
  DispatchPtr fileEntry(const std::string& path);

  std::shared_ptr<Client> client_;
  Volume* volume_ = nullptr;
  std::string volumeText_;                // as FullName was written
  std::unique_ptr<FolderCursor> cursor_;  // on volume_
  // The folder of the last file, open, and its path as the file's UNC path spelt it.
  std::shared_ptr<const OpenFolder> folder_;
  std::string folderText_;
  std::map<std::string, uid_t> ownerIds_;
  std::optional<std::pair<std::string, uid_t>> lastOwner_;
  bool expectChange_ = false;
};

}  // namespace nwclient
