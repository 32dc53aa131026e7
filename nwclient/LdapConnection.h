#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/automation/ControlError.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct ldap LDAP;

namespace nwclient {

// A failure of an LDAP operation; `lost` tells that the connection itself is gone, so
// that opening it again may help.
class LdapError : public ControlError {
 public:
  LdapError(const std::string& text, bool lost) : ControlError(text), lost_(lost) {}
  bool connectionLost() const { return lost_; }

 private:
  bool lost_;
};

struct LdapEntry {
  std::string dn;
  std::map<std::string, std::vector<std::string>> attributes;  // folded name -> values
  const std::vector<std::string>& values(const std::string& foldedName) const;
};

// One connection to a tree's LDAP server, opened, secured and bound in one place: TLS
// only with a verified server certificate, a simple bind with the password from
// password_file, SASL EXTERNAL over ldapi:// without bind_dn, anonymous otherwise. Every
// operation is limited by the tree's timeout. The password is never kept, logged or shown.
class LdapConnection {
 public:
  explicit LdapConnection(const TreeConfig& tree);
  ~LdapConnection();
  LdapConnection(const LdapConnection&) = delete;
  LdapConnection& operator=(const LdapConnection&) = delete;

  enum class Scope { Base, OneLevel, Subtree };

  // All entries, page by page (the paged-results control); a result the server cuts all
  // the same is an error, never a shorter list. `operation` names it in messages.
  std::vector<LdapEntry> search(const std::string& operation, const std::string& base, Scope scope,
                                const std::string& filter, const std::vector<std::string>& attributes);

 private:
  void secure();
  void bind();
  void setOption(int option, const void* value, const char* name);
  std::string endpoint() const;  // host:port, or the socket
  [[noreturn]] void fail(const std::string& operation, int code) const;
  // Takes the URLs (libldap's array, freed here).
  [[noreturn]] void failReferred(const std::string& operation, char** urls) const;

  struct Closer {
    void operator()(LDAP* ld) const;
  };
  TreeConfig tree_;
  std::unique_ptr<LDAP, Closer> ld_;
  bool reached_ = false;  // the server has answered once
};

// "(attr=value)" with the value escaped as filters require.
std::string equalityFilter(const std::string& attribute, const std::string& value);

}  // namespace nwclient
