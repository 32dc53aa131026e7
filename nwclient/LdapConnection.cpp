#include "nwclient/LdapConnection.h"

#include "nwclient/PasswordFile.h"
#include "nwclient/Text.h"
#include "nwclient/UniqueFd.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <ldap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace nwclient {
namespace {

constexpr int kPageSize = 500;
constexpr const char* kSystemCertificates = "/etc/ssl/certs/ca-certificates.crt";

struct MessageDeleter {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageDeleter>;

struct ControlDeleter {
  void operator()(LDAPControl* control) const { ldap_control_free(control); }
};
struct ControlsDeleter {
  void operator()(LDAPControl** controls) const { ldap_controls_free(controls); }
};
struct MemoryDeleter {
  void operator()(void* memory) const { ldap_memfree(memory); }
};
struct BerDeleter {
  void operator()(BerElement* ber) const { ber_free(ber, 0); }
};

bool isLost(int code) {
  return code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR || code == LDAP_UNAVAILABLE;
}

}  // namespace

const std::vector<std::string>& LdapEntry::values(const std::string& foldedName) const {
  static const std::vector<std::string> none;
  const auto found = attributes.find(foldedName);
  return found == attributes.end() ? none : found->second;
}

void LdapConnection::Closer::operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }

LdapConnection::LdapConnection(const TreeConfig& tree) : tree_(tree) {
  LDAP* raw = nullptr;
  if (ldap_initialize(&raw, tree_.source.c_str()) != LDAP_SUCCESS || !raw)
    throw ControlError("LDAP-Server " + tree_.source + ": die Adresse ist ungültig.");
  ld_.reset(raw);
  const int version = LDAP_VERSION3;
  setOption(LDAP_OPT_PROTOCOL_VERSION, &version, "LDAP_OPT_PROTOCOL_VERSION");
  setOption(LDAP_OPT_REFERRALS, LDAP_OPT_OFF, "LDAP_OPT_REFERRALS");
  timeval limit{tree_.timeoutSeconds, 0};
  setOption(LDAP_OPT_NETWORK_TIMEOUT, &limit, "LDAP_OPT_NETWORK_TIMEOUT");
  setOption(LDAP_OPT_TIMEOUT, &limit, "LDAP_OPT_TIMEOUT");
  secure();
  bind();
}

LdapConnection::~LdapConnection() = default;

void LdapConnection::secure() {
  LDAP* ld = ld_.get();
  const bool tls = tree_.source.rfind("ldaps://", 0) == 0 || tree_.startTls;
  if (!tls) return;
  // No connection without a server certificate that checks out: never an unverified peer.
  const int demand = LDAP_OPT_X_TLS_DEMAND;
  setOption(LDAP_OPT_X_TLS_REQUIRE_CERT, &demand, "LDAP_OPT_X_TLS_REQUIRE_CERT");
  std::string authorities = tree_.tlsCaFile;
  if (authorities.empty() && std::filesystem::exists(kSystemCertificates)) authorities = kSystemCertificates;
  if (!authorities.empty()) setOption(LDAP_OPT_X_TLS_CACERTFILE, authorities.c_str(), "LDAP_OPT_X_TLS_CACERTFILE");
  const int fresh = 0;
  if (ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &fresh) != LDAP_OPT_SUCCESS)
    throw ControlError("LDAP-Server " + tree_.source + ": TLS kann nicht eingerichtet werden (Zertifikate " +
                       authorities + ").");
  if (tree_.startTls) {
    const int code = ldap_start_tls_s(ld, nullptr, nullptr);
    if (code != LDAP_SUCCESS) fail("StartTLS", code);
    reached_ = true;
  }
}

void LdapConnection::setOption(int option, const void* value, const char* name) {
  if (ldap_set_option(ld_.get(), option, value) != LDAP_OPT_SUCCESS)
    throw ControlError("LDAP-Server " + tree_.source + ": die Einstellung " + name +
                       " wird von der LDAP-Bibliothek nicht angenommen.");
}

void LdapConnection::bind() {
  LDAP* ld = ld_.get();
  int code = LDAP_SUCCESS;
  std::string operation;
  if (!tree_.bindDn.empty()) {
    operation = "Anmeldung als " + tree_.bindDn;
    PasswordFile password(tree_.passwordFile, tree_.source);
    berval credentials = password.credentials();
    code = ldap_sasl_bind_s(ld, tree_.bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
  } else if (tree_.source.rfind("ldapi://", 0) == 0) {
    operation = "Anmeldung mit SASL EXTERNAL";
    // An empty initial response (not an absent one): the identity of the socket's peer is
    // the whole answer, and the exchange ends in one step.
    static char empty[] = "";
    berval none{0, empty};
    code = ldap_sasl_bind_s(ld, nullptr, "EXTERNAL", &none, nullptr, nullptr, nullptr);
  } else {
    operation = "anonyme Anmeldung";
    berval none{0, nullptr};
    code = ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
  }
  if (code != LDAP_SUCCESS) fail(operation, code);
  reached_ = true;
}

std::string LdapConnection::endpoint() const {
  LDAPURLDesc* url = nullptr;
  if (ldap_url_parse(tree_.source.c_str(), &url) != LDAP_URL_SUCCESS || !url) return tree_.source;
  std::string where = url->lud_host && *url->lud_host ? url->lud_host : "localhost";
  const bool socket = url->lud_scheme && std::string(url->lud_scheme) == "ldapi";
  if (!socket) {
    const int port = url->lud_port ? url->lud_port : (std::string(url->lud_scheme) == "ldaps" ? 636 : 389);
    where += ":" + std::to_string(port);
  }
  ldap_free_urldesc(url);
  return where;
}

namespace {

// Whether anything accepts a TCP connection at host:port within the time: tells a server
// that cannot be reached from one whose TLS handshake failed, which libldap reports alike.
bool acceptsConnections(const std::string& host, int port, int seconds) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  for (addrinfo* address = found; address; address = address->ai_next) {
    const UniqueFd fd(socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    if (connect(fd.get(), address->ai_addr, address->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) continue;
    pollfd wait{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (poll(&wait, 1, seconds * 1000) == 1 && getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
        error == 0)
      return true;
  }
  return false;
}

}  // namespace

void LdapConnection::fail(const std::string& operation, int code) const {
  const bool tls = tree_.source.rfind("ldaps://", 0) == 0 || tree_.startTls;
  bool unreachable = !reached_ && (code == LDAP_SERVER_DOWN || code == LDAP_TIMEOUT);
  if (unreachable && tree_.source.rfind("ldaps://", 0) == 0) {
    LDAPURLDesc* url = nullptr;
    if (ldap_url_parse(tree_.source.c_str(), &url) == LDAP_URL_SUCCESS && url) {
      unreachable = !acceptsConnections(url->lud_host && *url->lud_host ? url->lud_host : "localhost",
                                        url->lud_port ? url->lud_port : 636, tree_.timeoutSeconds);
      ldap_free_urldesc(url);
    }
  }
  if (unreachable)
    throw LdapError("LDAP-Server " + tree_.source + " ist nicht erreichbar: keine Verbindung zu " + endpoint() +
                        " innerhalb von " + std::to_string(tree_.timeoutSeconds) + " Sekunden (" +
                        ldap_err2string(code) + "). Läuft der Server, stimmen Adresse und Port, und lässt "
                        "eine Firewall die Verbindung zu?",
                    true);
  std::string text = "LDAP-Server " + tree_.source + ": " + operation + " fehlgeschlagen: " + ldap_err2string(code);
  char* diagnostic = nullptr;
  if (ld_ && ldap_get_option(ld_.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
    std::unique_ptr<char, MemoryDeleter> owned(diagnostic);
    if (*diagnostic) text += std::string(" (") + diagnostic + ")";
  }
  if (tls && (code == LDAP_CONNECT_ERROR || code == LDAP_SERVER_DOWN || operation == "StartTLS"))
    text += ". Die Verbindung wird nur mit einem geprüften Serverzertifikat aufgebaut; ist das "
            "Zertifikat des Servers von einer der vertrauten Stellen (tls_ca_file) ausgestellt?";
  else
    text += ".";
  throw LdapError(text, isLost(code));
}

std::vector<LdapEntry> LdapConnection::search(const std::string& operation, const std::string& base,
                                              Scope scope, const std::string& filter,
                                              const std::vector<std::string>& attributes) {
  LDAP* ld = ld_.get();
  std::vector<char*> names;
  for (const std::string& attribute : attributes) names.push_back(const_cast<char*>(attribute.c_str()));
  names.push_back(nullptr);
  const int ldapScope = scope == Scope::Base       ? LDAP_SCOPE_BASE
                        : scope == Scope::OneLevel ? LDAP_SCOPE_ONELEVEL
                                                   : LDAP_SCOPE_SUBTREE;
  std::vector<LdapEntry> entries;
  berval cookie{0, nullptr};
  std::unique_ptr<char, MemoryDeleter> cookieOwner;
  for (;;) {
    LDAPControl* page = nullptr;
    if (scope != Scope::Base) {
      const int made = ldap_create_page_control(ld, kPageSize, &cookie, 0, &page);
      if (made != LDAP_SUCCESS) fail(operation, made);
    }
    std::unique_ptr<LDAPControl, ControlDeleter> pageOwner(page);
    LDAPControl* controls[] = {page, nullptr};
    timeval limit{tree_.timeoutSeconds, 0};
    LDAPMessage* raw = nullptr;
    const int code = ldap_search_ext_s(ld, base.c_str(), ldapScope, filter.c_str(), names.data(), 0,
                                       page ? controls : nullptr, nullptr, &limit, LDAP_NO_LIMIT, &raw);
    Message result(raw);
    if (code == LDAP_NO_SUCH_OBJECT && scope == Scope::Base) return {};
    if (code != LDAP_SUCCESS && code != LDAP_REFERRAL) fail(operation, code);
    // A continuation reference means part of the answer lies on another server; what this
    // server sent alone would look complete and is not.
    for (LDAPMessage* reference = ldap_first_reference(ld, raw); reference;
         reference = ldap_next_reference(ld, reference)) {
      char** urls = nullptr;
      const int parsed = ldap_parse_reference(ld, reference, &urls, nullptr, 0);
      failReferred(operation, parsed == LDAP_SUCCESS ? urls : nullptr);
    }
    for (LDAPMessage* entry = ldap_first_entry(ld, raw); entry; entry = ldap_next_entry(ld, entry)) {
      LdapEntry out;
      std::unique_ptr<char, MemoryDeleter> dn(ldap_get_dn(ld, entry));
      out.dn = dn ? dn.get() : "";
      BerElement* ber = nullptr;
      for (char* attribute = ldap_first_attribute(ld, entry, &ber); attribute;
           attribute = ldap_next_attribute(ld, entry, ber)) {
        std::unique_ptr<char, MemoryDeleter> name(attribute);
        berval** values = ldap_get_values_len(ld, entry, attribute);
        std::vector<std::string>& into = out.attributes[foldCase(attribute)];
        for (berval** value = values; value && *value; ++value) into.emplace_back((*value)->bv_val, (*value)->bv_len);
        ldap_value_free_len(values);
      }
      std::unique_ptr<BerElement, BerDeleter> berOwner(ber);
      entries.push_back(std::move(out));
    }
    // The search's own result code: a server that cut the answer says so here.
    int resultCode = LDAP_SUCCESS;
    LDAPControl** returned = nullptr;
    char* matched = nullptr;
    char* message = nullptr;
    char** referrals = nullptr;
    LDAPMessage* done = ldap_first_message(ld, raw);
    while (done && ldap_msgtype(done) != LDAP_RES_SEARCH_RESULT) done = ldap_next_message(ld, done);
    if (!done || ldap_parse_result(ld, done, &resultCode, &matched, &message, &referrals, &returned, 0) != LDAP_SUCCESS)
      fail(operation, LDAP_DECODING_ERROR);
    std::unique_ptr<char, MemoryDeleter> matchedOwner(matched), messageOwner(message);
    std::unique_ptr<LDAPControl*, ControlsDeleter> returnedOwner(returned);
    if (resultCode == LDAP_REFERRAL) failReferred(operation, referrals);
    if (referrals) ber_memvfree(reinterpret_cast<void**>(referrals));
    if (resultCode != LDAP_SUCCESS) fail(operation, resultCode);
    if (!page) return entries;
    LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr);
    if (!response) return entries;  // the server does not page: it answered in full
    ber_int_t estimate = 0;
    berval next{0, nullptr};
    if (ldap_parse_pageresponse_control(ld, response, &estimate, &next) != LDAP_SUCCESS)
      fail(operation, LDAP_DECODING_ERROR);
    cookieOwner.reset(next.bv_val);
    cookie = next;
    if (cookie.bv_len == 0) return entries;
  }
}

void LdapConnection::failReferred(const std::string& operation, char** urls) const {
  std::string where;
  for (char** url = urls; url && *url; ++url) where += (where.empty() ? "" : ", ") + std::string(*url);
  if (urls) ber_memvfree(reinterpret_cast<void**>(urls));
  throw LdapError("LDAP-Server " + tree_.source + ": " + operation + ": ein Teil der Antwort liegt auf einem anderen Server (" +
                      (where.empty() ? std::string("Verweis ohne Adresse") : where) +
                      "); Verweise werden nicht verfolgt, und ohne diesen Teil wäre die Antwort unvollständig.",
                  false);
}

std::string equalityFilter(const std::string& attribute, const std::string& value) {
  berval in{static_cast<ber_len_t>(value.size()), const_cast<char*>(value.data())};
  berval out{0, nullptr};
  if (ldap_bv2escaped_filter_value(&in, &out) != 0) throw ControlError("Filterwert kann nicht gebildet werden.");
  std::unique_ptr<char, MemoryDeleter> owned(out.bv_val);
  return "(" + attribute + "=" + std::string(out.bv_val, out.bv_len) + ")";
}

}  // namespace nwclient
