#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/DirectoryStore.h"
#include "nwclient/LdapConnection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nwclient {

// A tree's directory on a live LDAP server. Reads run on the caller's connection; a
// search runs on a connection of its own in a worker thread, so that the window goes on
// while it is outstanding. A connection that dropped is opened again once before an
// operation gives up.
class LdapStore : public DirectoryStore {
 public:
  explicit LdapStore(TreeConfig tree);
  ~LdapStore() override;

  std::string description() const override { return tree_.source; }
  std::vector<DirectoryObject> children(const std::string& dn) override;
  std::optional<DirectoryObject> child(const std::string& parentDn, const std::string& name) override;
  std::vector<std::string> values(const std::string& dn, const std::string& attribute) override;
  bool exists(const std::string& dn) override;
  void search(const std::string& baseDn, SearchScope scope, const std::vector<std::string>& objectClasses,
              SearchDone done) override;

 private:
  template <class Operation>
  auto withConnection(Operation operation) -> decltype(operation(std::declval<LdapConnection&>()));

  std::vector<DirectoryObject> topObjects(LdapConnection& connection);
  static std::vector<DirectoryObject> find(LdapConnection& connection, const TreeConfig& tree,
                                           const std::string& baseDn, SearchScope scope,
                                           const std::string& filter);

  TreeConfig tree_;
  std::unique_ptr<LdapConnection> connection_;
  struct Search {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex searchesMutex_;
  std::vector<Search> searches_;
};

}  // namespace nwclient
