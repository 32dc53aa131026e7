#pragma once

#include "nwclient/DistinguishedName.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nwclient {

// One entry as a store reports it.
struct DirectoryObject {
  std::string dn;  // as the store spells it
  // Its component in full names: the value of its RDN, or where a sibling's RDN has the
  // same value, the whole RDN ("uid=same"), so that every object has a name of its own.
  std::string name;
  std::string className;                            // as the controls report it: "User" ...
  std::shared_ptr<const DistinguishedName> parsed;  // the DN taken apart, where the store has it
};

enum class SearchScope { OneLevel, Subtree };

// An object a search found, with the values of the attributes it asked for, in the order
// it asked for them.
struct FoundEntry {
  DirectoryObject object;
  std::vector<std::vector<std::string>> values;
};

// Called exactly once, from any thread: the entries found in the store's order, or the
// failure (a ControlError) and nothing else. A shorter list is never reported as complete.
using SearchDone = std::function<void(std::vector<DirectoryObject> found, std::exception_ptr failure)>;

// Where a tree's directory data comes from. DNs are the store's; an empty DN stands for
// the tree root, above the tree's top objects. Failures are ControlErrors.
class DirectoryStore {
 public:
  virtual ~DirectoryStore() = default;

  // Names the store in messages ("ldif:/srv/corp.ldif", "ldap://host:389").
  virtual std::string description() const = 0;

  // The entries directly below `dn` (for "", the tree's top objects).
  virtual std::vector<DirectoryObject> children(const std::string& dn) = 0;

  // The entry below `parentDn` whose name equals `name` without regard to letter case;
  // nullopt when there is none, or several and the name does not tell which.
  virtual std::optional<DirectoryObject> child(const std::string& parentDn, const std::string& name);

  // The names of the objects from the tree's top object down to the entry, where the store
  // knows its whole hierarchy; nullopt where it does not (the names then follow the DN, and
  // the tree remembers which object a reported name stands for).
  virtual std::optional<std::vector<std::string>> componentsOf(const DistinguishedName& dn) {
    (void)dn;
    return std::nullopt;
  }

  // Whether the entry is still there; a store that cannot tell raises its failure.
  virtual bool exists(const std::string& dn) {
    (void)dn;
    return true;
  }

  // Every value of the attribute (compared without regard to case), in stored order.
  virtual std::vector<std::string> values(const std::string& dn, const std::string& attribute) = 0;

  // Entries of any of the object classes below `baseDn`: OneLevel those directly below,
  // Subtree the base and everything below it.
  virtual void search(const std::string& baseDn, SearchScope scope,
                      const std::vector<std::string>& objectClasses, SearchDone done) = 0;

  // The same search, waited for; its failure is raised.
  std::vector<DirectoryObject> searchNow(const std::string& baseDn, SearchScope scope,
                                         const std::vector<std::string>& objectClasses);

  // The same search, waited for, with the values of `attributes` of every object found: in
  // one search where the store can (here: one read per object and attribute). Each entry is
  // handed over as it is found, in the store's order; `each` may take its contents.
  virtual void findWithValues(const std::string& baseDn, SearchScope scope,
                              const std::vector<std::string>& objectClasses,
                              const std::vector<std::string>& attributes,
                              const std::function<void(FoundEntry&)>& each);
};

// The sibling `name` names: by its value where exactly one has it, else by its whole RDN.
std::optional<DirectoryObject> pickChild(std::vector<DirectoryObject>& siblings, const std::string& name);

}  // namespace nwclient
