#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/DirectoryStore.h"
#include "nwclient/DistinguishedName.h"
#include "nwclient/FullName.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nwclient {

// An object of a tree as the components see it.
struct TreeObject {
  std::string dn;  // empty for the tree root
  std::string fullName;
  std::string className;
  bool isRoot() const { return dn.empty(); }
};

// One directory tree: its configuration, its store (opened on first use) and the mapping
// between full names and DNs. Full names are looked up component by component from the
// top, without regard to letter case, and what was found is remembered.
class Tree {
 public:
  using StoreOpener = std::function<std::unique_ptr<DirectoryStore>(const TreeConfig&)>;

  Tree(TreeConfig config, StoreOpener opener);

  const TreeConfig& config() const { return config_; }
  const std::string& name() const { return config_.name; }
  std::string rootName() const { return FullName::rootOf(config_.name); }
  TreeObject root() const;

  DirectoryStore& store();
  void replaceStore(std::unique_ptr<DirectoryStore> store);

  // nullopt when no such object exists. The components are those below the tree.
  std::optional<TreeObject> find(const std::vector<std::string>& components);

  // The objects directly below.
  std::vector<TreeObject> children(const TreeObject& parent);

  // nullopt when the DN lies outside the tree's top objects.
  std::optional<std::string> fullNameOf(const std::string& dn);
  std::optional<std::string> fullNameOf(const DistinguishedName& dn);
  // The full name of an object a store reported; it is remembered, so that it reads back
  // as this very object (where its name's value is another object's too, its whole RDN
  // names it).
  std::optional<std::string> fullNameOf(const DirectoryObject& object);

 private:
  const std::vector<DirectoryObject>& topObjects();
  bool componentsOf(const DistinguishedName& name, std::vector<std::string>& components);
  static std::string qualifiedName(const DirectoryObject& object, bool top);

  TreeConfig config_;
  StoreOpener opener_;
  std::unique_ptr<DirectoryStore> store_;
  std::optional<std::vector<DirectoryObject>> top_;
  std::vector<DistinguishedName> topNames_;
  std::unordered_map<std::string, TreeObject> found_;  // folded full name -> object
};

}  // namespace nwclient
