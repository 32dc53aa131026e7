/*
 * Implements the directory store on an LDAP server. Listing children, finding a child by name,
 * reading values and checking existence run synchronously on one lazily opened connection, with a
 * single retry when that connection was lost. search() queues jobs for a worker thread that has
 * its own connection and reports each result through the job's callback. Below the root "", the
 * configured base or else the server's naming contexts form the top level.
 */
#include "nwclient/LdapStore.h"

#include "nwclient/LdapSearch.h"

#include "nwclient/ClassNames.h"
#include "nwclient/DistinguishedName.h"
#include "nwclient/Text.h"

#include <regex>

namespace nwclient {
namespace {

const std::vector<std::string> kClassOnly{"objectClass"};
// Matches every entry; used as the filter when an entry is read or its children are listed.
const char* kAnyObject = "(objectClass=*)";

// The attributes that name entries; a child is looked up by them before all children are
// listed.
const char* kNamingAttributes[] = {"cn", "ou", "o", "dc", "uid", "l", "c"};

DirectoryObject toObject(LdapEntry& entry) {
  const std::string className = classNameOf(entry.values("objectclass"));
  std::optional<DistinguishedName> dn = DistinguishedName::parse(entry.dn);
  // A DN that does not parse, or an empty DN, gives an object named by its whole DN text and with
  // no parsed DN.
  if (!dn || dn->empty()) return DirectoryObject{entry.dn, entry.dn, className, nullptr};
  std::string name = dn->leafValue();
  // For example, "cn=jdoe,ou=Unit,o=Org" becomes an object named by its leaf value, "jdoe".
  return DirectoryObject{entry.dn, std::move(name), className,
                         std::make_shared<const DistinguishedName>(std::move(*dn))};
}

std::string classFilter(const std::vector<std::string>& objectClasses) {
  // For example, {"user", "group"} gives "(|(objectClass=user)(objectClass=group))", with each
  // value escaped by equalityFilter.
  std::string filter = "(|";
  for (const std::string& objectClass : objectClasses) filter += equalityFilter("objectClass", objectClass);
  return filter + ")";
}

bool validAttributeName(const std::string& name) {
  static const std::regex valid("[A-Za-z][A-Za-z0-9-]*(;[A-Za-z0-9-]+)*|[0-9]+(\\.[0-9]+)+");
  return std::regex_match(name, valid);
}

// The server's naming contexts, from the root DSE: the tops of a tree whose base is "".
std::vector<std::string> namingContexts(LdapConnection& connection) {
  std::vector<LdapEntry> root =
      ldapSearch(connection, "Lesen der Namenskontexte", "", LdapScope::Base, kAnyObject, {"namingContexts"});
  std::vector<std::string> contexts;
  // A root DSE that yields no entry gives no contexts, and so an empty top level.
  if (!root.empty())
    for (const std::string& context : root.front().values("namingcontexts"))
      if (!context.empty()) contexts.push_back(context);
  return contexts;
}

LdapScope ldapScope(SearchScope scope) {
  // Every scope other than OneLevel is searched as a subtree.
  return scope == SearchScope::OneLevel ? LdapScope::OneLevel : LdapScope::Subtree;
}

}  // namespace

LdapStore::LdapStore(TreeConfig tree) : tree_(std::move(tree)) {}

LdapStore::~LdapStore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the worker cannot miss it between testing its wait condition and
    // going to sleep.
    abort_ = true;
  }
  wake_.notify_all();
  // Jobs still queued are taken and answered before the worker returns; the searches given abort_
  // stop with an error at their next page.
  if (worker_.joinable()) worker_.join();
}

template <class Operation>
auto LdapStore::withConnection(Operation operation) -> decltype(operation(std::declval<LdapConnection&>())) {
  for (int attempt = 0;; ++attempt) {
    try {
      // The connection is opened lazily and kept between calls; a failed open also throws
      // LdapError and takes the same path.
      if (!connection_) connection_ = std::make_unique<LdapConnection>(tree_);
      return operation(*connection_);
    } catch (const LdapError& error) {
      // After any LDAP failure the connection is dropped, so the next call opens a new one.
      connection_.reset();
      // Only a lost connection is retried, and only once: attempt 0 fails as lost, a new
      // connection serves attempt 1, and a second failure is thrown. Exceptions other than
      // LdapError pass through and leave the connection in place.
      if (!error.connectionLost() || attempt == 1) throw;
    }
  }
}

std::vector<DirectoryObject> LdapStore::topObjects(LdapConnection& connection) {
  std::vector<DirectoryObject> tops;
  // With a configured base, the top level is the base's direct children; the base itself is not
  // listed.
  if (!tree_.base.empty()) {
    for (LdapEntry& entry : ldapSearch(connection, "Auflisten unter " + tree_.base, tree_.base,
                                       LdapScope::OneLevel, kAnyObject, kClassOnly))
      tops.push_back(toObject(entry));
    return tops;
  }
  // Otherwise each naming context is read on its own and becomes a top-level object; a context
  // that does not exist adds nothing.
  for (const std::string& context : namingContexts(connection)) {
    for (LdapEntry& entry :
         ldapSearch(connection, "Lesen von " + context, context, LdapScope::Base, kAnyObject, kClassOnly))
      tops.push_back(toObject(entry));
  }
  return tops;
}

std::vector<DirectoryObject> LdapStore::children(const std::string& dn) {
  return withConnection([&](LdapConnection& connection) {
    if (dn.empty()) return topObjects(connection);
    std::vector<DirectoryObject> out;
    for (LdapEntry& entry :
         ldapSearch(connection, "Auflisten unter " + dn, dn, LdapScope::OneLevel, kAnyObject, kClassOnly))
      out.push_back(toObject(entry));
    return out;
  });
}

std::optional<DirectoryObject> LdapStore::child(const std::string& parentDn, const std::string& name) {
  // At the root the names are those of topObjects, so the generic lookup of the base class is
  // used.
  if (parentDn.empty()) return DirectoryStore::child(parentDn, name);
  std::string filter = "(|";
  // One filter tries the name against every naming attribute at once.
  for (const char* attribute : kNamingAttributes) filter += equalityFilter(attribute, name);
  filter += ")";
  std::vector<DirectoryObject> named = withConnection([&](LdapConnection& connection) {
    std::vector<DirectoryObject> out;
    for (LdapEntry& entry : ldapSearch(connection, "Suche nach " + name + " unter " + parentDn, parentDn,
                                       LdapScope::OneLevel, filter, kClassOnly)) {
      DirectoryObject object = toObject(entry);
      // The filter also matches entries that merely hold the name in one of those attributes
      // without being named by it. Only entries whose leaf value equals the name, ignoring case,
      // are kept.
      if (equalsIgnoringCase(object.name, name)) out.push_back(std::move(object));
    }
    return out;
  });
  if (named.size() == 1) return std::move(named.front());
  if (named.size() > 1) return std::nullopt;  // the value names several: only the whole RDN tells
  // Only a name containing "=" that forms a valid DN together with the parent is read directly.
  if (name.find('=') != std::string::npos && DistinguishedName::parse(name + "," + parentDn)) {
    // A name given as the whole RDN ("uid=same").
    std::vector<DirectoryObject> itself = withConnection([&](LdapConnection& connection) {
      std::vector<DirectoryObject> out;
      for (LdapEntry& entry : ldapSearch(connection, "Lesen von " + name + "," + parentDn,
                                         name + "," + parentDn, LdapScope::Base, kAnyObject, kClassOnly))
        out.push_back(toObject(entry));
      return out;
    });
    std::optional<DistinguishedName> given = DistinguishedName::parse(name);
    // The entry read is accepted only if the name parses as a single RDN whose key equals the
    // entry's leaf key; otherwise the lookup below is used.
    if (!itself.empty() && given && given->size() == 1 && itself.front().parsed &&
        itself.front().parsed->leafKey() == given->key())
      return std::move(itself.front());
  }
  // An entry named by another attribute is found by listing the container.
  return DirectoryStore::child(parentDn, name);
}

std::vector<std::string> LdapStore::values(const std::string& dn, const std::string& attribute) {
  // An invalid attribute name gives no values and sends no request at all.
  if (!validAttributeName(attribute)) return {};
  return withConnection([&](LdapConnection& connection) {
    std::vector<LdapEntry> entries = ldapSearch(connection, "Lesen von " + attribute + " bei " + dn, dn,
                                                LdapScope::Base, kAnyObject, {attribute});
    // A missing object is a ControlError rather than an LdapError, so withConnection does not
    // retry it.
    if (entries.empty())
      throw ControlError("LDAP-Server " + tree_.source + ": Objekt nicht gefunden: " + dn + ".");
    // Values are looked up by folded name, which matches the lowered names ldapSearch stores.
    return entries.front().values(foldCase(attribute));
  });
}

bool LdapStore::exists(const std::string& dn) {
  if (dn.empty()) return true;
  return withConnection([&](LdapConnection& connection) {
    // "1.1" asks for no attributes. A missing entry gives an empty result instead of an error, so
    // the answer is false.
    return !ldapSearch(connection, "Lesen von " + dn, dn, LdapScope::Base, kAnyObject, {"1.1"}).empty();
  });
}

void LdapStore::find(LdapConnection& connection, const std::string& baseDn, SearchScope scope,
                     const std::string& filter, const std::vector<std::string>& attributes,
                     const std::function<void(FoundEntry&)>& each, const std::atomic<bool>* abort) {
  // objectClass is always requested, because toObject derives the class name from it.
  std::vector<std::string> requested{"objectClass"};
  std::vector<std::string> folded;
  for (const std::string& attribute : attributes) {
    if (!validAttributeName(attribute)) throw ControlError("ungültiger Attributname '" + attribute + "'");
    requested.push_back(attribute);
    // folded keeps the order of `attributes`, so out.values[i] holds the values of attributes[i].
    folded.push_back(foldCase(attribute));
  }
  // Each entry becomes what the caller gets as it arrives: the decoded entries are never
  // all held beside the result.
  auto collect = [&](const std::string& base, LdapScope ldap, const std::string* skip) {
    ldapSearch(
        connection, "Suche unter " + (base.empty() ? std::string("der Wurzel") : base), base, ldap, filter,
        requested,
        [&](LdapEntry& entry) {
          // The configured base lies inside its own subtree, so it is skipped by comparing DNs
          // while ignoring case.
          if (skip && equalsIgnoringCase(entry.dn, *skip)) return;
          FoundEntry out{toObject(entry), {}};
          for (const std::string& name : folded) out.values.push_back(entry.values(name));
          each(out);
        },
        abort);
  };
  if (!baseDn.empty()) {
    collect(baseDn, ldapScope(scope), nullptr);
  } else if (!tree_.base.empty()) {
    // Below the tree root: everything below the configured base, but not the base itself.
    collect(tree_.base, ldapScope(scope), &tree_.base);
  } else {
    // At the root without a base, one level means the naming contexts themselves, so each context
    // is tested against the filter by a base search; a subtree search runs below each context.
    for (const std::string& context : namingContexts(connection))
      collect(context, scope == SearchScope::OneLevel ? LdapScope::Base : LdapScope::Subtree, nullptr);
  }
}

void LdapStore::findWithValues(const std::string& baseDn, SearchScope scope,
                               const std::vector<std::string>& objectClasses,
                               const std::vector<std::string>& attributes,
                               const std::function<void(FoundEntry&)>& each) {
  const std::string filter = classFilter(objectClasses);
  // Set once the first entry is handed on; after that, a lost connection must not lead to a second
  // pass that repeats entries.
  bool handedOn = false;
  withConnection([&](LdapConnection& connection) {
    try {
      find(
          connection, baseDn, scope, filter, attributes,
          [&](FoundEntry& entry) {
            handedOn = true;
            each(entry);
          },
          nullptr);
    } catch (const LdapError& error) {
      // Entries handed on cannot be taken back: a search cut off midway is a failure, not
      // one to repeat from the start.
      if (handedOn && error.connectionLost()) throw LdapError(error.what(), false);
      // A lost connection before any entry was handed on still gets withConnection's one retry.
      throw;
    }
    return true;
  });
}

void LdapStore::search(const std::string& baseDn, SearchScope scope,
                       const std::vector<std::string>& objectClasses, SearchDone done) {
  // Whatever fails here, the search completes: once, with the failure.
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker thread starts with the first search and stays until the destructor joins it.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    jobs_.push_back(Job{baseDn, scope, classFilter(objectClasses), std::move(done)});
  } catch (...) {
    if (done)
      done({}, std::make_exception_ptr(
                   ControlError("LDAP-Server " + tree_.source + ": die Suche kann nicht gestartet werden.")));
    return;
  }
  // Notified after the lock is released, so the woken worker does not block on it at once.
  wake_.notify_one();
}

void LdapStore::work() {
  // The worker's own connection is never shared with the synchronous calls, which use connection_,
  // so no libldap handle is used by two threads.
  std::unique_ptr<LdapConnection> connection;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return abort_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // aborted, nothing left to answer
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::vector<DirectoryObject> found;
    std::exception_ptr failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (!connection) connection = std::make_unique<LdapConnection>(tree_);
        // Cleared on every attempt, so a retried search keeps no entries from the search that was
        // cut off; nothing reaches the caller before the job ends.
        found.clear();
        find(
            *connection, job.baseDn, job.scope, job.filter, {},
            [&](FoundEntry& entry) { found.push_back(std::move(entry.object)); }, &abort_);
        failure = nullptr;
        break;
      } catch (const LdapError& error) {
        failure = std::current_exception();
        connection.reset();
        // A lost connection is retried once on a new connection, unless abort_ is set.
        if (!error.connectionLost() || abort_) break;
      } catch (...) {
        // Other failures, such as a ControlError, end the job at once and leave the connection
        // open.
        failure = std::current_exception();
        break;
      }
    }
    // The callback runs on the worker thread, outside the lock, once per job.
    if (failure)
      job.done({}, failure);
    else
      job.done(std::move(found), nullptr);
  }
}

}  // namespace nwclient
