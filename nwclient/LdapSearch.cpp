/*
 * Runs an LDAP search one page at a time, decodes each page's entries and hands them to a sink. An
 * incomplete answer is refused: a continuation reference, a referral or a non-success result code
 * ends the search with an LdapError. Requests are sent asynchronously, so the next page is asked
 * for before the current one is decoded. The Pending guard abandons whatever request is still in
 * flight when the search ends early, and the collecting overload gathers the sink's entries into a
 * vector.
 */
#include "nwclient/LdapSearch.h"

#include "nwclient/Text.h"

#include <ldap.h>

#include <memory>

namespace nwclient {
namespace {

// The number of entries asked for per page through the paged-results control; base-scope searches
// send no page control.
constexpr int kPageSize = 500;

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
struct ValuesDeleter {
  void operator()(berval** values) const { ldap_value_free_len(values); }
};
using Values = std::unique_ptr<berval*, ValuesDeleter>;
struct StringsDeleter {
  void operator()(char** strings) const { ber_memvfree(reinterpret_cast<void**>(strings)); }
};
using Strings = std::unique_ptr<char*, StringsDeleter>;

}  // namespace

const std::vector<std::string>& LdapEntry::values(const std::string& foldedName) const {
  // A miss returns a reference to this shared empty list, so the result is always valid to read.
  // The lookup is a linear scan in the order the server sent the attributes.
  static const std::vector<std::string> none;
  for (const auto& [name, values] : attributes)
    if (name == foldedName) return values;
  return none;
}

std::vector<LdapEntry> ldapSearch(LdapConnection& connection, const std::string& operation,
                                  const std::string& base, LdapScope scope, const std::string& filter,
                                  const std::vector<std::string>& attributes,
                                  const std::atomic<bool>* abort) {
  std::vector<LdapEntry> entries;
  ldapSearch(
      connection, operation, base, scope, filter, attributes,
      [&](LdapEntry& entry) { entries.push_back(std::move(entry)); }, abort);
  return entries;
}

void ldapSearch(LdapConnection& connection, const std::string& operation, const std::string& base,
                LdapScope scope, const std::string& filter, const std::vector<std::string>& attributes,
                const LdapEntrySink& each, const std::atomic<bool>* abort) {
  LDAP* ld = connection.handle();
  auto fail = [&](int code) { connection.fail(operation, code); };
  std::vector<char*> names;
  // libldap takes a null-terminated array of non-const char*. The pointers point into
  // `attributes`, which outlives the search.
  for (const std::string& attribute : attributes) names.push_back(const_cast<char*>(attribute.c_str()));
  names.push_back(nullptr);
  const int ldapScope = scope == LdapScope::Base       ? LDAP_SCOPE_BASE
                        : scope == LdapScope::OneLevel ? LDAP_SCOPE_ONELEVEL
                                                       : LDAP_SCOPE_SUBTREE;
  const int seconds = connection.tree().timeoutSeconds;

  // The request in flight, abandoned if the search ends before its answer was read.
  struct Pending {
    LDAP* ld;
    int id = -1;
    ~Pending() {
      // Runs on any exit with a request still outstanding, such as a throw from fail, an abort or
      // a timeout, so the server is told to drop an answer nobody will read.
      if (id >= 0) ldap_abandon_ext(ld, id, nullptr, nullptr);
    }
  } pending{ld};
  auto request = [&](berval* cookie) {
    LDAPControl* page = nullptr;
    if (scope != LdapScope::Base) {
      // The first request passes a null cookie; later ones pass the cookie from the previous
      // page's response.
      const int made = ldap_create_page_control(ld, kPageSize, cookie, 0, &page);
      if (made != LDAP_SUCCESS) fail(made);
    }
    const std::unique_ptr<LDAPControl, ControlDeleter> pageOwner(page);
    LDAPControl* controls[] = {page, nullptr};
    timeval limit{seconds, 0};
    const int sent = ldap_search_ext(ld, base.c_str(), ldapScope, filter.c_str(), names.data(), 0,
                                     page ? controls : nullptr, nullptr, &limit, LDAP_NO_LIMIT, &pending.id);
    if (sent != LDAP_SUCCESS) {
      // No request exists after a failed send, so nothing may be abandoned.
      pending.id = -1;
      fail(sent);
    }
  };
  auto receive = [&]() {
    timeval limit{seconds, 0};
    LDAPMessage* raw = nullptr;
    // LDAP_MSG_ALL waits, within the timeout, for the whole page: all its entries and references
    // together with its search result.
    const int got = ldap_result(ld, pending.id, LDAP_MSG_ALL, &limit, &raw);
    Message result(raw);
    // On a timeout the id stays set, so the Pending guard abandons the request when fail throws.
    if (got == 0) fail(LDAP_TIMEOUT);
    if (got < 0) {
      int code = LDAP_OTHER;
      ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
      pending.id = -1;
      fail(code);
    }
    pending.id = -1;
    return result;
  };

  request(nullptr);
  // The loop runs while a request is outstanding. A page with a non-empty cookie sends the next
  // request and sets the id again; the last page leaves the id at -1.
  while (pending.id >= 0) {
    // Checked only between pages, so an abort waits at most for the page in flight, up to the
    // timeout.
    if (abort && *abort)
      throw LdapError("LDAP-Server " + connection.tree().source + ": " + operation + " abgebrochen.", false);
    const Message page = receive();
    LDAPMessage* raw = page.get();
    // A continuation reference means part of the answer lies on another server; what this
    // server sent alone would look complete and is not.
    for (LDAPMessage* reference = ldap_first_reference(ld, raw); reference;
         reference = ldap_next_reference(ld, reference)) {
      char** urls = nullptr;
      const int parsed = ldap_parse_reference(ld, reference, &urls, nullptr, 0);
      const Strings owned(urls);
      // failReferred never returns, so the first reference ends the search; `owned` frees the URLs
      // as the exception unwinds.
      connection.failReferred(operation, parsed == LDAP_SUCCESS ? urls : nullptr);
    }
    // The search's own result code: a server that cut the answer says so here.
    int resultCode = LDAP_SUCCESS;
    LDAPControl** returned = nullptr;
    char* matched = nullptr;
    char* message = nullptr;
    char** referrals = nullptr;
    // A page holds entries, references and one search result message; only the result message
    // carries the code and the controls.
    LDAPMessage* done = ldap_first_message(ld, raw);
    while (done && ldap_msgtype(done) != LDAP_RES_SEARCH_RESULT) done = ldap_next_message(ld, done);
    if (!done || ldap_parse_result(ld, done, &resultCode, &matched, &message, &referrals, &returned, 0) !=
                     LDAP_SUCCESS)
      fail(LDAP_DECODING_ERROR);
    const std::unique_ptr<char, MemoryDeleter> matchedOwner(matched), messageOwner(message);
    const std::unique_ptr<LDAPControl*, ControlsDeleter> returnedOwner(returned);
    const Strings referralsOwner(referrals);
    // A base search of an object that does not exist gives no entries instead of an error; exists
    // and values in LdapStore rely on this empty result.
    if (resultCode == LDAP_NO_SUCH_OBJECT && scope == LdapScope::Base) return;
    if (resultCode == LDAP_REFERRAL) connection.failReferred(operation, referrals);
    // Any other code, such as an exceeded size or time limit, fails the whole search rather than
    // returning the entries received so far.
    if (resultCode != LDAP_SUCCESS) fail(resultCode);
    // The server prepares the next page while this one is decoded and handed on.
    if (LDAPControl* response = scope == LdapScope::Base
                                    ? nullptr
                                    : ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
      ber_int_t estimate = 0;
      berval next{0, nullptr};
      if (ldap_parse_pageresponse_control(ld, response, &estimate, &next) != LDAP_SUCCESS)
        fail(LDAP_DECODING_ERROR);
      const std::unique_ptr<char, MemoryDeleter> cookieOwner(next.bv_val);
      // An empty cookie marks the last page. When the server sends no paged-results control, no
      // further request is made and the loop ends after this page.
      if (next.bv_len != 0) request(&next);
    }
    for (LDAPMessage* entry = ldap_first_entry(ld, raw); entry; entry = ldap_next_entry(ld, entry)) {
      LdapEntry out;
      std::unique_ptr<char, MemoryDeleter> dn(ldap_get_dn(ld, entry));
      // An entry whose DN libldap cannot give gets "" as its DN.
      out.dn = dn ? dn.get() : "";
      BerElement* ber = nullptr;
      char* first = ldap_first_attribute(ld, entry, &ber);
      // Passing 0 to ber_free frees the element but not the entry's buffer, which the message
      // owns.
      const std::unique_ptr<BerElement, BerDeleter> berOwner(ber);
      for (char* attribute = first; attribute; attribute = ldap_next_attribute(ld, entry, ber)) {
        const std::unique_ptr<char, MemoryDeleter> name(attribute);
        const Values values(ldap_get_values_len(ld, entry, attribute));
        // Names are lowered so that LdapEntry::values matches them however the server spelled
        // them. Values are copied by length, so binary values keep any embedded NULs.
        out.attributes.emplace_back(asciiLower(attribute), std::vector<std::string>());
        std::vector<std::string>& into = out.attributes.back().second;
        for (berval** value = values.get(); value && *value; ++value)
          into.emplace_back((*value)->bv_val, (*value)->bv_len);
      }
      // The sink may move the entry's contents out; `out` is built anew for the next entry.
      each(out);
    }
  }
}

std::string equalityFilter(const std::string& attribute, const std::string& value) {
  // libldap escapes the value's special filter characters, such as "*", "(", ")", "\" and NUL, so
  // they match literally; the attribute name is inserted as given.
  berval in{static_cast<ber_len_t>(value.size()), const_cast<char*>(value.data())};
  berval out{0, nullptr};
  if (ldap_bv2escaped_filter_value(&in, &out) != 0)
    throw ControlError("Filterwert kann nicht gebildet werden.");
  std::unique_ptr<char, MemoryDeleter> owned(out.bv_val);
  return "(" + attribute + "=" + std::string(out.bv_val, out.bv_len) + ")";
}

}  // namespace nwclient
