/*
 * Opens, secures and binds one LDAP connection in the constructor, so a constructed object has
 * always completed its bind. libldap failures are turned into LdapError messages that tell an
 * unreachable server from a rejected certificate or a rejected bind. Setup runs in a fixed order:
 * options, then TLS in secure, then bind. reached_ records that the server has answered once, and
 * fail uses it to decide whether a failure means there is no server at all.
 */
#include "nwclient/LdapConnection.h"

#include "nwclient/PasswordFile.h"
#include "nwclient/Text.h"
#include "nwclient/UniqueFd.h"

#include <fcntl.h>
#include <ldap.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace nwclient {
namespace {

constexpr const char* kSystemCertificates = "/etc/ssl/certs/ca-certificates.crt";

struct MemoryDeleter {
  void operator()(void* memory) const { ldap_memfree(memory); }
};

// The result codes after which the connection counts as gone, so that callers may open a new one
// and try again.
bool isLost(int code) {
  return code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR || code == LDAP_UNAVAILABLE;
}

}  // namespace

void LdapConnection::Closer::operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }

LdapConnection::LdapConnection(const TreeConfig& tree) : tree_(tree) {
  LDAP* raw = nullptr;
  // ldap_initialize only parses the address; no connection is made until StartTLS or the bind.
  if (ldap_initialize(&raw, tree_.source.c_str()) != LDAP_SUCCESS || !raw)
    throw ControlError("LDAP-Server " + tree_.source + ": die Adresse ist ungültig.");
  // From here on ld_ owns the handle, so a throw further on still unbinds and frees it as the
  // members are destroyed.
  ld_.reset(raw);
  const int version = LDAP_VERSION3;
  setOption(LDAP_OPT_PROTOCOL_VERSION, &version, "LDAP_OPT_PROTOCOL_VERSION");
  setOption(LDAP_OPT_REFERRALS, LDAP_OPT_OFF, "LDAP_OPT_REFERRALS");
  // One timeout covers both making the network connection and each synchronous operation.
  timeval limit{tree_.timeoutSeconds, 0};
  setOption(LDAP_OPT_NETWORK_TIMEOUT, &limit, "LDAP_OPT_NETWORK_TIMEOUT");
  setOption(LDAP_OPT_TIMEOUT, &limit, "LDAP_OPT_TIMEOUT");
  secure();
  bind();
}

LdapConnection::~LdapConnection() = default;

void LdapConnection::secure() {
  LDAP* ld = ld_.get();
  if (!tree_.usesTls()) return;
  // No connection without a server certificate that checks out: never an unverified peer.
  const int demand = LDAP_OPT_X_TLS_DEMAND;
  setOption(LDAP_OPT_X_TLS_REQUIRE_CERT, &demand, "LDAP_OPT_X_TLS_REQUIRE_CERT");
  std::string authorities = tree_.tlsCaFile;
  // Without a configured CA file, the system bundle is used if it exists; without either,
  // libldap's own default applies.
  if (authorities.empty() && std::filesystem::exists(kSystemCertificates)) authorities = kSystemCertificates;
  if (!authorities.empty())
    setOption(LDAP_OPT_X_TLS_CACERTFILE, authorities.c_str(), "LDAP_OPT_X_TLS_CACERTFILE");
  const int fresh = 0;
  // The TLS settings above take effect only in a new TLS context, so the context is created after
  // all of them are set.
  if (ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &fresh) != LDAP_OPT_SUCCESS)
    throw ControlError("LDAP-Server " + tree_.source + ": TLS kann nicht eingerichtet werden (Zertifikate " +
                       authorities + ").");
  if (tree_.startTls) {
    const int code = ldap_start_tls_s(ld, nullptr, nullptr);
    if (code != LDAP_SUCCESS) fail("StartTLS", code);
    // Once StartTLS succeeds the server has answered, so later failures are no longer reported as
    // unreachable.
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
    // The password is read only for this bind; the PasswordFile goes out of scope when the branch
    // ends.
    PasswordFile password(tree_.passwordFile, tree_.source);
    berval credentials = password.credentials();
    code =
        ldap_sasl_bind_s(ld, tree_.bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
  } else if (tree_.kind == SourceKind::Ldapi) {
    operation = "Anmeldung mit SASL EXTERNAL";
    // An empty initial response (not an absent one): the identity of the socket's peer is
    // the whole answer, and the exchange ends in one step.
    static char empty[] = "";
    berval none{0, empty};
    code = ldap_sasl_bind_s(ld, nullptr, "EXTERNAL", &none, nullptr, nullptr, nullptr);
  } else {
    operation = "anonyme Anmeldung";
    // A simple bind with no DN and an empty password is an anonymous bind.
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
    // Without an explicit port, ldaps uses 636 and every other scheme uses 389; an ldapi socket
    // gets no port.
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
    // The socket is non-blocking, so connect returns at once and poll bounds the wait. Each
    // address gets the full time, so the worst case is the number of addresses times the timeout.
    const UniqueFd fd(socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    if (connect(fd.get(), address->ai_addr, address->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) continue;
    pollfd wait{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // Once the socket becomes writable, SO_ERROR tells whether the pending connect succeeded; a
    // refused connection shows up here as a nonzero error.
    if (poll(&wait, 1, seconds * 1000) == 1 &&
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
      return true;
  }
  return false;
}

}  // namespace

void LdapConnection::fail(const std::string& operation, int code) const {
  const bool tls = tree_.usesTls();
  // Only a server that never answered counts as unreachable; after a successful StartTLS or bind,
  // the same codes mean the connection was lost.
  bool unreachable = !reached_ && (code == LDAP_SERVER_DOWN || code == LDAP_TIMEOUT);
  // libldap reports a failed TLS handshake on ldaps the same way as a server that is down. A plain
  // TCP probe therefore decides: if the port accepts connections, the server is there and the
  // failure is reported with the certificate hint instead.
  if (unreachable && tree_.kind == SourceKind::Ldaps) {
    LDAPURLDesc* url = nullptr;
    if (ldap_url_parse(tree_.source.c_str(), &url) == LDAP_URL_SUCCESS && url) {
      unreachable = !acceptsConnections(url->lud_host && *url->lud_host ? url->lud_host : "localhost",
                                        url->lud_port ? url->lud_port : 636, tree_.timeoutSeconds);
      ldap_free_urldesc(url);
    }
  }
  // An unreachable server is reported as a lost connection, so callers may retry with a new
  // connection.
  if (unreachable)
    throw LdapError("LDAP-Server " + tree_.source + " ist nicht erreichbar: keine Verbindung zu " +
                        endpoint() + " innerhalb von " + std::to_string(tree_.timeoutSeconds) +
                        " Sekunden (" + ldap_err2string(code) +
                        "). Läuft der Server, stimmen Adresse und Port, und lässt "
                        "eine Firewall die Verbindung zu?",
                    true);
  std::string text =
      "LDAP-Server " + tree_.source + ": " + operation + " fehlgeschlagen: " + ldap_err2string(code);
  char* diagnostic = nullptr;
  // The diagnostic text is the server's or the library's own explanation. It is appended only when
  // it is non-empty, and it is freed with ldap_memfree.
  if (ld_ && ldap_get_option(ld_.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
      diagnostic) {
    std::unique_ptr<char, MemoryDeleter> owned(diagnostic);
    if (*diagnostic) text += std::string(" (") + diagnostic + ")";
  }
  // With TLS, these codes and any StartTLS failure are where a rejected server certificate shows
  // up, so the message points at tls_ca_file.
  if (tls && (code == LDAP_CONNECT_ERROR || code == LDAP_SERVER_DOWN || operation == "StartTLS"))
    text +=
        ". Die Verbindung wird nur mit einem geprüften Serverzertifikat aufgebaut; ist das "
        "Zertifikat des Servers von einer der vertrauten Stellen (tls_ca_file) ausgestellt?";
  else
    text += ".";
  // lost follows isLost, so a bind rejected for its credentials is not retried.
  throw LdapError(text, isLost(code));
}

void LdapConnection::failReferred(const std::string& operation, char** urls) const {
  std::string where;
  // The URLs are joined with ", "; a null or empty array gives "Verweis ohne Adresse".
  for (char** url = urls; url && *url; ++url) where += (where.empty() ? "" : ", ") + std::string(*url);
  throw LdapError(
      "LDAP-Server " + tree_.source + ": " + operation +
          ": ein Teil der Antwort liegt auf einem anderen Server (" +
          (where.empty() ? std::string("Verweis ohne Adresse") : where) +
          "); Verweise werden nicht verfolgt, und ohne diesen Teil wäre die Antwort unvollständig.",
      false);
}

}  // namespace nwclient
