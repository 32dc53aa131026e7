/*
 * Turns DN text into a compact form through libldap. One string holds a case-folded, escaped key
 * covering all RDNs, followed by each RDN's first value joined without separators. offsets_ holds
 * the end of each value, then the start of each RDN's part of the key. suffix, endsWith and
 * leafKey cut and compare that key without parsing again. leafText parses the kept source text
 * once more to get libldap's own spelling of the leaf RDN.
 */
#include "nwclient/DistinguishedName.h"

#include "nwclient/Text.h"

#include <ldap.h>

#include <memory>

namespace nwclient {
namespace {

struct DnDeleter {
  // Used through unique_ptr, so the array that ldap_bv2dn allocates is freed on every return, the
  // early ones included.
  void operator()(LDAPDN dn) const { ldap_dnfree(dn); }
};

std::string berText(const berval& value) {
  return value.bv_val ? std::string(value.bv_val, value.bv_len) : std::string();
}

// The key's separators must not occur inside a value, or suffixes would not line up.
void appendEscaped(std::string& key, std::string_view value) {
  for (char c : value) {
    // For example, a value "a,b" becomes "a\,b", so its comma cannot be taken for the end of an
    // RDN.
    if (c == ',' || c == '+' || c == '=' || c == '\\') key += '\\';
    key += c;
  }
}

}  // namespace

std::optional<DistinguishedName> DistinguishedName::parse(std::string_view text) {
  DistinguishedName dn;
  dn.text_ = std::string(text);
  // Empty text is the root DN: size 0, no key.
  if (text.empty()) return dn;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  LDAPDN parsed = nullptr;
  // berval carries a length, and libldap only reads it, so the const_cast does not lead to a
  // write.
  berval input{static_cast<ber_len_t>(text.size()), const_cast<char*>(text.data())};
  if (ldap_bv2dn(&input, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS) return std::nullopt;
  std::unique_ptr<LDAPRDN, DnDeleter> owner(parsed);
  std::size_t count = 0;
  while (parsed && parsed[count]) ++count;
  std::string values;
  std::vector<std::uint32_t> valueEnds, keyStarts;
  valueEnds.reserve(count);
  keyStarts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    LDAPRDN rdn = parsed[i];
    // An RDN without a value names nothing a full name could name.
    if (!rdn[0] || !rdn[0]->la_value.bv_len) return std::nullopt;
    // Only the first attribute's value is kept: for "cn=a+uid=b" the value is "a", while the key
    // holds both pairs.
    values += berText(rdn[0]->la_value);
    valueEnds.push_back(static_cast<std::uint32_t>(values.size()));
    if (i) dn.data_ += ',';
    // A part's start is recorded after its comma, so a key cut there begins with an attribute
    // name.
    keyStarts.push_back(static_cast<std::uint32_t>(dn.data_.size()));
    for (int j = 0; rdn[j]; ++j) {
      if (j) dn.data_ += '+';
      appendEscaped(dn.data_, foldCase(berText(rdn[j]->la_attr)));
      dn.data_ += '=';
      appendEscaped(dn.data_, foldCase(berText(rdn[j]->la_value)));
    }
  }
  // For "uid=jdoe,ou=people" the key is "uid=jdoe,ou=people" (keySize_ 18) and the values are
  // "jdoepeople". offsets_ is then [4, 10, 0, 9].
  dn.keySize_ = static_cast<std::uint32_t>(dn.data_.size());
  dn.data_ += values;
  // Kept small because a directory holds one DN for every entry.
  dn.data_.shrink_to_fit();
  dn.offsets_ = std::move(valueEnds);
  dn.offsets_.insert(dn.offsets_.end(), keyStarts.begin(), keyStarts.end());
  return dn;
}

std::string DistinguishedName::leafText() const {
  if (empty()) return {};
  LDAPDN parsed = nullptr;
  berval input{static_cast<ber_len_t>(text_.size()), const_cast<char*>(text_.data())};
  // A suffix has no text_, so it falls back to the leaf's key: folded and escaped, not the source
  // spelling.
  if (text_.empty() || ldap_bv2dn(&input, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS || !parsed ||
      !parsed[0])
    return std::string(leafKey());
  std::unique_ptr<LDAPRDN, DnDeleter> owner(parsed);
  char* rdnText = nullptr;
  if (ldap_rdn2str(parsed[0], &rdnText, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !rdnText)
    return std::string(leafKey());
  std::string out(rdnText);
  // The string was allocated by libldap and is freed by it.
  ldap_memfree(rdnText);
  return out;
}

DistinguishedName DistinguishedName::suffix(std::size_t count) const {
  DistinguishedName out;
  // Counts above size() are clamped; zero yields the empty root DN.
  if (count > size()) count = size();
  if (count == 0) return out;
  // With the example above, suffix(1) gives from=1, keyCut=9 and valueCut=4. Data becomes
  // "ou=people" followed by "people", keySize_ 9, offsets [6, 0].
  const std::size_t from = size() - count;
  const std::uint32_t keyCut = keyStart(from);
  const std::uint32_t valueCut = from == 0 ? 0 : offsets_[from - 1];
  out.data_ = data_.substr(keyCut, keySize_ - keyCut);
  out.keySize_ = keySize_ - keyCut;
  out.data_ += data_.substr(keySize_ + valueCut);
  for (std::size_t i = from; i < size(); ++i) out.offsets_.push_back(offsets_[i] - valueCut);
  for (std::size_t i = from; i < size(); ++i) out.offsets_.push_back(keyStart(i) - keyCut);
  return out;
}

bool DistinguishedName::endsWith(const DistinguishedName& ancestor) const {
  if (ancestor.size() > size()) return false;
  // The empty DN is the root, so every DN ends with it.
  if (ancestor.empty()) return true;
  // Keys are compared from a recorded RDN start. Escaped values keep a comma inside a value from
  // lining up as a boundary, so "ou=people" is an ancestor of "uid=jdoe,ou=people", but "le" is
  // not.
  return key().substr(keyStart(size() - ancestor.size())) == ancestor.key();
}

}  // namespace nwclient
