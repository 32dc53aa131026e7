#include "nwclient/LdapStore.h"

#include "nwclient/DistinguishedName.h"
#include "nwclient/Text.h"

#include <regex>

namespace nwclient {
namespace {

const std::vector<std::string> kClassOnly{"objectClass"};
const char* kAnyObject = "(objectClass=*)";

// The attributes that name entries; a child is looked up by them before all children are
// listed.
const char* kNamingAttributes[] = {"cn", "ou", "o", "dc", "uid", "l", "c"};

DirectoryObject toObject(LdapEntry& entry) {
  std::optional<DistinguishedName> dn = DistinguishedName::parse(entry.dn);
  if (!dn || dn->empty()) return DirectoryObject{entry.dn, entry.dn, entry.values("objectclass"), nullptr};
  std::string name = dn->rdns().front().value;
  return DirectoryObject{entry.dn, std::move(name), entry.values("objectclass"),
                         std::make_shared<const DistinguishedName>(std::move(*dn))};
}

std::string classFilter(const std::vector<std::string>& objectClasses) {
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
      connection.search("Lesen der Namenskontexte", "", LdapConnection::Scope::Base, kAnyObject, {"namingContexts"});
  std::vector<std::string> contexts;
  if (!root.empty())
    for (const std::string& context : root.front().values("namingcontexts"))
      if (!context.empty()) contexts.push_back(context);
  return contexts;
}

LdapConnection::Scope ldapScope(SearchScope scope) {
  return scope == SearchScope::OneLevel ? LdapConnection::Scope::OneLevel : LdapConnection::Scope::Subtree;
}

}  // namespace

LdapStore::LdapStore(TreeConfig tree) : tree_(std::move(tree)) {}

LdapStore::~LdapStore() {
  std::lock_guard<std::mutex> lock(searchesMutex_);
  for (Search& search : searches_) search.thread.join();
}

template <class Operation>
auto LdapStore::withConnection(Operation operation) -> decltype(operation(std::declval<LdapConnection&>())) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (!connection_) connection_ = std::make_unique<LdapConnection>(tree_);
      return operation(*connection_);
    } catch (const LdapError& error) {
      connection_.reset();
      if (!error.connectionLost() || attempt == 1) throw;
    }
  }
}

std::vector<DirectoryObject> LdapStore::topObjects(LdapConnection& connection) {
  std::vector<DirectoryObject> tops;
  if (!tree_.base.empty()) {
    for (LdapEntry& entry : connection.search("Auflisten unter " + tree_.base, tree_.base,
                                              LdapConnection::Scope::OneLevel, kAnyObject, kClassOnly))
      tops.push_back(toObject(entry));
    return tops;
  }
  for (const std::string& context : namingContexts(connection)) {
    for (LdapEntry& entry :
         connection.search("Lesen von " + context, context, LdapConnection::Scope::Base, kAnyObject, kClassOnly))
      tops.push_back(toObject(entry));
  }
  return tops;
}

std::vector<DirectoryObject> LdapStore::children(const std::string& dn) {
  return withConnection([&](LdapConnection& connection) {
    if (dn.empty()) return topObjects(connection);
    std::vector<DirectoryObject> out;
    for (LdapEntry& entry :
         connection.search("Auflisten unter " + dn, dn, LdapConnection::Scope::OneLevel, kAnyObject, kClassOnly))
      out.push_back(toObject(entry));
    return out;
  });
}

std::optional<DirectoryObject> LdapStore::child(const std::string& parentDn, const std::string& name) {
  if (parentDn.empty()) return DirectoryStore::child(parentDn, name);
  std::string filter = "(|";
  for (const char* attribute : kNamingAttributes) filter += equalityFilter(attribute, name);
  filter += ")";
  std::vector<DirectoryObject> named = withConnection([&](LdapConnection& connection) {
    std::vector<DirectoryObject> out;
    for (LdapEntry& entry :
         connection.search("Suche nach " + name + " unter " + parentDn, parentDn, LdapConnection::Scope::OneLevel,
                           filter, kClassOnly)) {
      DirectoryObject object = toObject(entry);
      if (equalsIgnoringCase(object.name, name)) out.push_back(std::move(object));
    }
    return out;
  });
  if (named.size() == 1) return std::move(named.front());
  if (named.size() > 1) return std::nullopt;  // the value names several: only the whole RDN tells
  if (name.find('=') != std::string::npos && DistinguishedName::parse(name + "," + parentDn)) {
    // A name given as the whole RDN ("uid=same").
    std::vector<DirectoryObject> itself = withConnection([&](LdapConnection& connection) {
      std::vector<DirectoryObject> out;
      for (LdapEntry& entry : connection.search("Lesen von " + name + "," + parentDn, name + "," + parentDn,
                                                LdapConnection::Scope::Base, kAnyObject, kClassOnly))
        out.push_back(toObject(entry));
      return out;
    });
    std::optional<DistinguishedName> given = DistinguishedName::parse(name);
    if (!itself.empty() && given && given->size() == 1 && itself.front().parsed &&
        itself.front().parsed->leafKey() == given->key())
      return std::move(itself.front());
  }
  // An entry named by another attribute is found by listing the container.
  return DirectoryStore::child(parentDn, name);
}

std::vector<std::string> LdapStore::values(const std::string& dn, const std::string& attribute) {
  if (!validAttributeName(attribute)) return {};
  return withConnection([&](LdapConnection& connection) {
    std::vector<LdapEntry> entries =
        connection.search("Lesen von " + attribute + " bei " + dn, dn, LdapConnection::Scope::Base, kAnyObject, {attribute});
    if (entries.empty()) throw ControlError("LDAP-Server " + tree_.source + ": Objekt nicht gefunden: " + dn + ".");
    return entries.front().values(foldCase(attribute));
  });
}

bool LdapStore::exists(const std::string& dn) {
  if (dn.empty()) return true;
  return withConnection([&](LdapConnection& connection) {
    return !connection.search("Lesen von " + dn, dn, LdapConnection::Scope::Base, kAnyObject, {"1.1"}).empty();
  });
}

std::vector<DirectoryObject> LdapStore::find(LdapConnection& connection, const TreeConfig& tree,
                                             const std::string& baseDn, SearchScope scope, const std::string& filter) {
  std::vector<DirectoryObject> found;
  auto collect = [&](const std::string& base, LdapConnection::Scope ldap, const std::string* skip) {
    for (LdapEntry& entry : connection.search("Suche unter " + (base.empty() ? std::string("der Wurzel") : base), base,
                                              ldap, filter, kClassOnly)) {
      if (skip && equalsIgnoringCase(entry.dn, *skip)) continue;
      found.push_back(toObject(entry));
    }
  };
  if (!baseDn.empty()) {
    collect(baseDn, ldapScope(scope), nullptr);
  } else if (!tree.base.empty()) {
    // Below the tree root: everything below the configured base, but not the base itself.
    collect(tree.base, ldapScope(scope), &tree.base);
  } else {
    for (const std::string& context : namingContexts(connection))
      collect(context, scope == SearchScope::OneLevel ? LdapConnection::Scope::Base : LdapConnection::Scope::Subtree,
              nullptr);
  }
  return found;
}

void LdapStore::search(const std::string& baseDn, SearchScope scope, const std::vector<std::string>& objectClasses,
                       SearchDone done) {
  const std::string filter = classFilter(objectClasses);
  std::lock_guard<std::mutex> lock(searchesMutex_);
  for (auto search = searches_.begin(); search != searches_.end();) {
    if (*search->finished) {
      search->thread.join();
      search = searches_.erase(search);
    } else {
      ++search;
    }
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([tree = tree_, baseDn, scope, filter, done = std::move(done), finished] {
    std::vector<DirectoryObject> found;
    std::exception_ptr failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        LdapConnection connection(tree);
        found = find(connection, tree, baseDn, scope, filter);
        failure = nullptr;
        break;
      } catch (const LdapError& error) {
        failure = std::current_exception();
        if (!error.connectionLost()) break;
      } catch (...) {
        failure = std::current_exception();
        break;
      }
    }
    if (failure) done({}, failure);
    else done(std::move(found), nullptr);
    *finished = true;
  });
  searches_.push_back(Search{std::move(worker), std::move(finished)});
}

}  // namespace nwclient
