#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/automation/ControlError.h"

#include <memory>
#include <string>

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

  LDAP* handle() const { return ld_.get(); }
  const TreeConfig& tree() const { return tree_; }

  // Raises the failure of `operation` with libldap's result code, as a message that says
  // which operation on which server failed and why.
  [[noreturn]] void fail(const std::string& operation, int code) const;
  // A part of the answer lies on another server: `urls` (libldap's array, freed by the
  // caller) name it.
  [[noreturn]] void failReferred(const std::string& operation, char** urls) const;

 private:
  void secure();
  void bind();
  void setOption(int option, const void* value, const char* name);
  std::string endpoint() const;  // host:port, or the socket

  struct Closer {
    void operator()(LDAP* ld) const;
  };
  TreeConfig tree_;
  std::unique_ptr<LDAP, Closer> ld_;
  bool reached_ = false;  // the server has answered once
};

}  // namespace nwclient
