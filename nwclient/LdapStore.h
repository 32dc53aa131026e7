#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/DirectoryStore.h"
#include "nwclient/LdapConnection.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nwclient {

// A tree's directory on a live LDAP server. Reads run on the caller's connection. Searches
// run one after the other on one worker thread with a connection of its own, both made on
// the first search and kept, so that the window goes on while a search is outstanding. A
// connection that dropped is opened again once before an operation gives up. Destroying the
// store ends an outstanding search between two pages.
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
  void findWithValues(const std::string& baseDn, SearchScope scope,
                      const std::vector<std::string>& objectClasses,
                      const std::vector<std::string>& attributes,
                      const std::function<void(FoundEntry&)>& each) override;

 private:
  struct Job {
    std::string baseDn;
    SearchScope scope;
    std::string filter;
    SearchDone done;
  };

  template <class Operation>
  auto withConnection(Operation operation) -> decltype(operation(std::declval<LdapConnection&>()));

  std::vector<DirectoryObject> topObjects(LdapConnection& connection);
  void work();
  // Every entry of the search, with the values of `attributes`.
  void find(LdapConnection& connection, const std::string& baseDn, SearchScope scope,
            const std::string& filter, const std::vector<std::string>& attributes,
            const std::function<void(FoundEntry&)>& each, const std::atomic<bool>* abort);

  TreeConfig tree_;
  std::unique_ptr<LdapConnection> connection_;  // the caller's

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::atomic<bool> abort_{false};
  std::thread worker_;
};

}  // namespace nwclient
