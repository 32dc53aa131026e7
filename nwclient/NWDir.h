#pragma once

#include "nwclient/Tree.h"
#include "nwclient/automation/Component.h"

#include <memory>
#include <optional>
#include <string>

namespace nwclient {

class Client;

// Directory objects: a current position (FullName), a class filter for the browse view,
// the entry at the position, and searches that complete with OnSearchCompleted.
class NWDir : public Component {
 public:
  explicit NWDir(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override;

  // For a browse view bound to this control: what it shows, without moving the position.
  Tree* tree() const { return tree_; }
  const std::optional<TreeObject>& position() const { return position_; }
  const std::string& filters() const { return filters_; }
  const std::shared_ptr<Client>& client() const { return client_; }

 private:
  void setFullName(const std::string& fullName);
  DispatchPtr entry() const;
  void startSearch(const std::vector<Variant>& args);

  std::shared_ptr<Client> client_;
  Tree* tree_ = nullptr;
  std::optional<TreeObject> position_;
  std::string filters_;
};

}  // namespace nwclient
