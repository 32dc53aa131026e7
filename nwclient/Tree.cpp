/*
 * Translates between a tree's full names and directory DNs through a store that is opened on first
 * use. Downward lookups through find walk the store one component at a time. Each prefix found is
 * cached in found_ under its case-folded path, so later lookups start from the deepest known
 * ancestor. For the reverse direction, the store's own answer is tried first; otherwise the DN is
 * matched against the deepest top-level object that contains it. fullNameOf(object) also records
 * its result, so that find returns that very object for it. replaceStore drops every cache that
 * was built from the previous store.
 */
#include "nwclient/Tree.h"

#include "nwclient/ClassNames.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"

namespace nwclient {
namespace {

// Joins the first `count` components, each folded and ended by a backslash; for example {"Org",
// "Sales"} with count 2 gives "org\sales\". The trailing separator makes each prefix key end at a
// component boundary.
std::string foldedPath(const std::vector<std::string>& components, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) key += foldCase(components[i]) + '\\';
  return key;
}

}  // namespace

Tree::Tree(TreeConfig config, StoreOpener opener) : config_(std::move(config)), opener_(std::move(opener)) {}

TreeObject Tree::root() const { return TreeObject{{}, rootName(), kRootClassName}; }

// The store is created by the opener only when it is first needed, then kept until replaceStore.
DirectoryStore& Tree::store() {
  if (!store_) store_ = opener_(config_);
  return *store_;
}

// The top list, its parsed names and the found names all came from the old store, so they are
// cleared together with it.
void Tree::replaceStore(std::unique_ptr<DirectoryStore> store) {
  store_ = std::move(store);
  top_.reset();
  topNames_.clear();
  found_.clear();
}

// Lists the store's children of the empty DN once and caches them. topNames_ holds their parsed
// DNs by the same index; a DN that fails to parse is stored as an empty name, which componentsOf
// skips.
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

// An exact cache hit returns without touching the store. Otherwise only the components below the
// deepest cached prefix are fetched. For {a, b, c} with "a\b\" cached, a single child lookup, for
// c, is needed.
std::optional<TreeObject> Tree::find(const std::vector<std::string>& components) {
  if (components.empty()) return root();
  const std::string key = foldedPath(components, components.size());
  if (const auto known = found_.find(key); known != found_.end()) return known->second;
  // Start from the deepest ancestor found before.
  std::size_t depth = components.size() - 1;
  while (depth > 0 && !found_.count(foldedPath(components, depth))) --depth;
  // depth 0 means that no prefix is known, so the walk begins at the root with its empty DN.
  TreeObject current = depth == 0 ? root() : found_.at(foldedPath(components, depth));
  std::string fullName = current.fullName;
  for (std::size_t i = depth; i < components.size(); ++i) {
    // Each step asks the store for the named child of the current DN; the first missing component
    // ends the search with nullopt.
    std::optional<DirectoryObject> next = store().child(current.dn, components[i]);
    if (!next) return std::nullopt;
    // The full name uses the store's own spelling of the name, not the caller's, so it may differ
    // in case from the components asked for.
    fullName += '\\' + mapBackslashes(next->name);
    current = TreeObject{next->dn, fullName, next->className};
    // emplace leaves an entry that is already there alone, so an object recorded by fullNameOf
    // keeps its place.
    found_.emplace(foldedPath(components, i + 1), current);
  }
  return current;
}

// Names in the store's listing that fold to the same key are each replaced by their qualified
// name, so every child gets a distinct full name. These results are not added to found_.
std::vector<TreeObject> Tree::children(const TreeObject& parent) {
  std::vector<DirectoryObject> listed = store().children(parent.dn);
  // Siblings whose names are the same value are told apart by their whole RDNs.
  std::unordered_map<std::string, int> counts;
  for (const DirectoryObject& object : listed) ++counts[foldCase(object.name)];
  std::vector<TreeObject> out;
  out.reserve(listed.size());
  for (DirectoryObject& object : listed) {
    std::string name = object.name;
    // Directly below the root the whole DN text serves as the name; deeper down, the leaf RDN's
    // text does.
    if (counts[foldCase(name)] > 1) name = qualifiedName(object, parent.isRoot());
    std::string fullName = parent.fullName + '\\' + mapBackslashes(name);
    out.push_back(TreeObject{object.dn, std::move(fullName), object.className});
  }
  return out;
}

// Uses the DN the store already parsed when there is one, otherwise parses the text; if the text
// does not parse, the plain name is returned unchanged.
std::string Tree::qualifiedName(const DirectoryObject& object, bool top) {
  std::optional<DistinguishedName> parsed;
  const DistinguishedName* dn = object.parsed.get();
  if (!dn) {
    parsed = DistinguishedName::parse(object.dn);
    if (!parsed) return object.name;
    dn = &*parsed;
  }
  return top ? dn->text() : dn->leafText();
}

// A name that can be reached from the store's own hierarchy is returned without recording it. The
// top-object path is recorded, and gets a collision check first.
std::optional<std::string> Tree::fullNameOf(const DirectoryObject& object) {
  std::optional<DistinguishedName> parsed;
  const DistinguishedName* dn = object.parsed.get();
  if (!dn) {
    parsed = DistinguishedName::parse(object.dn);
    if (!parsed) return std::nullopt;
    dn = &*parsed;
  }
  // A store that knows its hierarchy names every object uniquely, and finds it by that name.
  if (std::optional<std::vector<std::string>> known = store().componentsOf(*dn)) {
    std::string fullName = rootName();
    for (const std::string& component : *known) fullName += '\\' + mapBackslashes(component);
    return fullName;
  }
  std::vector<std::string> components;
  if (!componentsOf(*dn, components)) return std::nullopt;
  // What a search reports must read back as itself: where the name is taken already by
  // another object, the whole RDN names this one.
  std::string key = foldedPath(components, components.size());
  // DNs are compared without regard to case, so the same object reported again keeps its plain
  // name. Only a different object under the same key makes this one use its qualified name.
  if (const auto known = found_.find(key);
      known != found_.end() && !equalsIgnoringCase(known->second.dn, object.dn)) {
    components.back() = qualifiedName(object, components.size() == 1);
    key = foldedPath(components, components.size());
  }
  std::string fullName = rootName();
  for (const std::string& component : components) fullName += '\\' + mapBackslashes(component);
  // try_emplace keeps an entry that is already there; the key has just been made different where
  // it belonged to another object.
  found_.try_emplace(std::move(key), TreeObject{object.dn, fullName, object.className});
  return fullName;
}

std::optional<std::string> Tree::fullNameOf(const std::string& dn) {
  std::optional<DistinguishedName> name = DistinguishedName::parse(dn);
  if (!name) return std::nullopt;
  return fullNameOf(*name);
}

// Unlike the DirectoryObject overload, this one neither records the name nor checks it against
// found_.
std::optional<std::string> Tree::fullNameOf(const DistinguishedName& name) {
  std::vector<std::string> components;
  if (!componentsOf(name, components)) return std::nullopt;
  std::string fullName = rootName();
  for (const std::string& component : components) fullName += '\\' + mapBackslashes(component);
  return fullName;
}

// Fills `components` and returns true on success; an empty DN, or one below no top object, gives
// false. The store's hierarchy takes precedence over the top-object match.
bool Tree::componentsOf(const DistinguishedName& name, std::vector<std::string>& components) {
  if (name.empty()) return false;
  if (std::optional<std::vector<std::string>> known = store().componentsOf(name)) {
    components = std::move(*known);
    return true;
  }
  // The top object the DN lies below; the deepest one where tops lie inside each other
  // (an entry whose parent is missing is a top of its own).
  const std::vector<DirectoryObject>& tops = topObjects();
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const DistinguishedName& top = topNames_[i];
    // A top whose DN did not parse is empty and is never matched. For the others, the name has to
    // end with the top's DN.
    if (top.empty() || !name.endsWith(top)) continue;
    // When tops lie inside each other, the longest matching DN wins, so the path starts at the
    // deepest top.
    if (!best || top.size() > topNames_[*best].size()) best = i;
  }
  if (!best) return false;
  components.clear();
  components.push_back(tops[*best].name);
  // Takes name.value(at) for each position left of the matched top, from right to left. For a name
  // of four RDNs below a top of two, at runs 1 and then 0.
  for (std::size_t at = name.size() - topNames_[*best].size(); at-- > 0;)
    components.emplace_back(name.value(at));
  return true;
}

}  // namespace nwclient
