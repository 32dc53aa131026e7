#include "nwclient/Tree.h"

#include "nwclient/ClassNames.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"

namespace nwclient {
namespace {

std::string foldedPath(const std::vector<std::string>& components, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) key += foldCase(components[i]) + '\\';
  return key;
}

}  // namespace

Tree::Tree(TreeConfig config, StoreOpener opener)
    : config_(std::move(config)), opener_(std::move(opener)) {}

TreeObject Tree::root() const { return TreeObject{{}, rootName(), kRootClassName}; }

DirectoryStore& Tree::store() {
  if (!store_) store_ = opener_(config_);
  return *store_;
}

void Tree::replaceStore(std::unique_ptr<DirectoryStore> store) {
  store_ = std::move(store);
  top_.reset();
  topNames_.clear();
  found_.clear();
}

const std::vector<DirectoryObject>& Tree::topObjects() {
  if (!top_) {
    std::vector<DirectoryObject> objects = store().children({});
    std::vector<DistinguishedName> names;
    for (const DirectoryObject& object : objects)
      names.push_back(DistinguishedName::parse(object.dn).value_or(DistinguishedName()));
    top_ = std::move(objects);
    topNames_ = std::move(names);
  }
  return *top_;
}

std::optional<TreeObject> Tree::find(const std::vector<std::string>& components) {
  if (components.empty()) return root();
  const std::string key = foldedPath(components, components.size());
  if (const auto known = found_.find(key); known != found_.end()) return known->second;
  // Start from the deepest ancestor found before.
  std::size_t depth = components.size() - 1;
  while (depth > 0 && !found_.count(foldedPath(components, depth))) --depth;
  TreeObject current = depth == 0 ? root() : found_.at(foldedPath(components, depth));
  std::string fullName = current.fullName;
  for (std::size_t i = depth; i < components.size(); ++i) {
    std::optional<DirectoryObject> next = store().child(current.dn, components[i]);
    if (!next) return std::nullopt;
    fullName += '\\' + mapBackslashes(next->name);
    current = TreeObject{next->dn, fullName, classNameOf(next->objectClasses)};
    found_.emplace(foldedPath(components, i + 1), current);
  }
  return current;
}

std::vector<TreeObject> Tree::children(const TreeObject& parent) {
  std::vector<TreeObject> out;
  for (const DirectoryObject& object : store().children(parent.dn)) {
    std::string fullName = parent.fullName + '\\' + mapBackslashes(object.name);
    out.push_back(TreeObject{object.dn, std::move(fullName), classNameOf(object.objectClasses)});
  }
  return out;
}

std::optional<std::string> Tree::fullNameOf(const DirectoryObject& object) {
  if (!object.parsed) return fullNameOf(object.dn);
  return fullNameOf(*object.parsed);
}

std::optional<std::string> Tree::fullNameOf(const std::string& dn) {
  std::optional<DistinguishedName> name = DistinguishedName::parse(dn);
  if (!name) return std::nullopt;
  return fullNameOf(*name);
}

std::optional<std::string> Tree::fullNameOf(const DistinguishedName& name) {
  if (name.empty()) return std::nullopt;
  const std::vector<DirectoryObject>& tops = topObjects();
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const DistinguishedName& top = topNames_[i];
    if (top.empty() || !name.endsWith(top)) continue;
    std::string fullName = rootName() + '\\' + mapBackslashes(tops[i].name);
    const std::vector<Rdn>& rdns = name.rdns();
    for (std::size_t at = rdns.size() - top.size(); at-- > 0;)
      fullName += '\\' + mapBackslashes(rdns[at].value);
    return fullName;
  }
  return std::nullopt;
}

}  // namespace nwclient
