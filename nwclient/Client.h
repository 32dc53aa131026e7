#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/Tree.h"
#include "nwclient/Volume.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace nwclient {

// The workstation's client: the trees it is attached to and the volumes it reaches, as
// the client configuration gives them.
class Client {
 public:
  explicit Client(Configuration configuration);

  // Reads the default configuration; a configuration that cannot be used is a ControlError.
  static std::shared_ptr<Client> fromDefaultConfiguration();

  const Configuration& configuration() const { return configuration_; }

  // In configuration order.
  const std::vector<std::unique_ptr<Tree>>& trees() const { return trees_; }
  Tree* tree(std::string_view name) const;

  Volume* volume(std::string_view server, std::string_view volume) const;
  Volume* volumeByObject(std::string_view object) const;
  const std::vector<std::unique_ptr<Volume>>& volumes() const { return volumes_; }

  // The tree and the object a full name names; nullopt when either does not exist or the
  // text is not a full name.
  std::optional<std::pair<Tree*, TreeObject>> resolve(std::string_view fullName) const;

 private:
  Configuration configuration_;
  std::vector<std::unique_ptr<Tree>> trees_;
  std::vector<std::unique_ptr<Volume>> volumes_;
};

// The store a tree's source names.
std::unique_ptr<DirectoryStore> openStore(const TreeConfig& tree);

}  // namespace nwclient
