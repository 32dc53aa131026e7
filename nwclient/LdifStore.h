#pragma once

#include "nwclient/DirectoryStore.h"
#include "nwclient/DistinguishedName.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nwclient {

// A directory read once from an LDIF file: entries only, values in the file itself
// (never a URL, never an included file). Searches answer in the order the entries stand in
// the file. A file that cannot be read or parsed is a ControlError naming the file and the
// line.
class LdifStore : public DirectoryStore {
 public:
  // `base`: the DN below which the tree's top objects sit; "" makes every entry whose
  // parent is not in the file a top object.
  LdifStore(std::string file, const std::string& base);

  std::string description() const override { return "ldif:" + file_; }
  std::vector<DirectoryObject> children(const std::string& dn) override;
  std::optional<DirectoryObject> child(const std::string& parentDn, const std::string& name) override;
  std::optional<std::vector<std::string>> componentsOf(const DistinguishedName& dn) override;
  std::vector<std::string> values(const std::string& dn, const std::string& attribute) override;
  void search(const std::string& baseDn, SearchScope scope, const std::vector<std::string>& objectClasses,
              SearchDone done) override;
  void findWithValues(const std::string& baseDn, SearchScope scope,
                      const std::vector<std::string>& objectClasses,
                      const std::vector<std::string>& attributes,
                      const std::function<void(FoundEntry&)>& each) override;

 private:
  // One value of an entry: its attribute type (an index into types_) and where it stands in
  // the entry's values.
  struct Value {
    std::uint32_t type;
    std::uint32_t begin;
    std::uint32_t length;
  };
  struct Entry {
    std::shared_ptr<const DistinguishedName> name;
    std::string values;                 // every value of the entry, one after the other
    std::vector<Value> index;           // in the file's order
    std::uint32_t classes = 0;          // into classSets_
    std::optional<std::size_t> parent;  // none: a top object
    std::vector<std::size_t> children;
    bool visible = false;    // at or below the base, and reachable by names from the top
    bool qualified = false;  // a sibling's RDN has the same value: named by its whole RDN
  };
  // Most entries share their object classes: each set is kept once.
  struct ClassSet {
    std::vector<std::string> objectClasses;
    std::string className;
  };

  // Where a DN stands: the tree root above the top objects, an entry, or nowhere.
  struct Place {
    enum Kind { Root, AnEntry, Nowhere } kind;
    std::size_t index = 0;
  };

  class Reader;
  void link(const std::string& base);
  void nameSiblings();
  Place find(const std::string& dn) const;
  std::string componentOf(std::size_t index) const;
  DirectoryObject describe(std::size_t index) const;
  // The visible entries of the classes in the search's scope, in file order; nullopt when
  // the base is not there.
  std::optional<std::vector<std::size_t>> matching(const std::string& baseDn, SearchScope scope,
                                                   const std::vector<std::string>& objectClasses) const;
  [[noreturn]] void fail(unsigned long line, const std::string& what) const;

  std::uint32_t typeOf(std::string_view foldedType);
  std::uint32_t classSetOf(std::vector<std::string> objectClasses);

  std::string file_;
  std::vector<Entry> entries_;
  std::vector<std::size_t> top_;
  std::vector<std::string> types_;  // folded attribute types
  std::unordered_map<std::string, std::uint32_t> typeIndex_;
  std::vector<ClassSet> classSets_;
  std::unordered_map<std::string, std::uint32_t> classSetIndex_;
  std::unordered_map<std::string_view, std::size_t> byKey_;  // into the DNs' own keys
  // (parent, folded component) -> entry; the parent of a top object is the tree root.
  std::unordered_map<std::string, std::size_t> byParentAndName_;
};

}  // namespace nwclient
