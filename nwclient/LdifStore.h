#pragma once

#include "nwclient/DirectoryStore.h"
#include "nwclient/DistinguishedName.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nwclient {

// A directory read once from an LDIF file (libldap's LDIF reader). Searches answer in the
// order the entries stand in the file. A file that cannot be read or parsed is a
// ControlError naming the file and the line.
class LdifStore : public DirectoryStore {
 public:
  // `base`: the DN below which the tree's top objects sit; "" makes every entry whose
  // parent is not in the file a top object.
  LdifStore(std::string file, const std::string& base);

  std::string description() const override { return "ldif:" + file_; }
  std::vector<DirectoryObject> children(const std::string& dn) override;
  std::optional<DirectoryObject> child(const std::string& parentDn, const std::string& name) override;
  std::vector<std::string> values(const std::string& dn, const std::string& attribute) override;
  void search(const std::string& baseDn, SearchScope scope,
              const std::vector<std::string>& objectClasses, SearchDone done) override;

 private:
  struct Entry {
    std::shared_ptr<const DistinguishedName> name;
    std::vector<std::pair<std::string, std::string>> attributes;  // folded type, value
    std::vector<std::string> objectClasses;
    int parent = -1;  // -1: a top object
    std::vector<int> children;
    bool visible = false;  // at or below the base
  };

  void read();
  void link(const std::string& base);
  int find(const std::string& dn) const;  // -2 for the tree root, -1 for none
  DirectoryObject describe(int index) const;
  [[noreturn]] void fail(unsigned long line, const std::string& what) const;

  std::string file_;
  std::vector<Entry> entries_;
  std::vector<int> top_;
  std::unordered_map<std::string, int> byKey_;
  std::unordered_map<std::string, int> byParentAndName_;
};

}  // namespace nwclient
