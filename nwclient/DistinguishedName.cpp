#include "nwclient/DistinguishedName.h"

#include "nwclient/Text.h"

#include <ldap.h>

#include <memory>

namespace nwclient {
namespace {

struct DnDeleter {
  void operator()(LDAPDN dn) const { ldap_dnfree(dn); }
};

std::string berText(const berval& value) {
  return value.bv_val ? std::string(value.bv_val, value.bv_len) : std::string();
}

// The key's separators must not occur inside a value, or suffixes would not line up.
void appendEscaped(std::string& key, std::string_view value) {
  for (char c : value) {
    if (c == ',' || c == '+' || c == '=' || c == '\\') key += '\\';
    key += c;
  }
}

}  // namespace

std::optional<DistinguishedName> DistinguishedName::parse(std::string_view text) {
  DistinguishedName dn;
  dn.text_ = std::string(text);
  if (text.empty()) return dn;
  LDAPDN parsed = nullptr;
  berval input{static_cast<ber_len_t>(text.size()), const_cast<char*>(text.data())};
  if (ldap_bv2dn(&input, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS) return std::nullopt;
  std::unique_ptr<LDAPRDN, DnDeleter> owner(parsed);
  for (int i = 0; parsed && parsed[i]; ++i) {
    LDAPRDN rdn = parsed[i];
    if (!rdn[0]) return std::nullopt;
    dn.rdns_.push_back(Rdn{berText(rdn[0]->la_attr), berText(rdn[0]->la_value)});
    if (i) dn.key_ += ',';
    dn.starts_.push_back(dn.key_.size());
    for (int j = 0; rdn[j]; ++j) {
      if (j) dn.key_ += '+';
      appendEscaped(dn.key_, foldCase(berText(rdn[j]->la_attr)));
      dn.key_ += '=';
      appendEscaped(dn.key_, foldCase(berText(rdn[j]->la_value)));
    }
  }
  return dn;
}

std::string DistinguishedName::leafText() const {
  LDAPDN parsed = nullptr;
  berval input{static_cast<ber_len_t>(text_.size()), const_cast<char*>(text_.data())};
  if (text_.empty() || ldap_bv2dn(&input, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS || !parsed ||
      !parsed[0])
    return rdns_.empty() ? std::string() : rdns_.front().type + "=" + rdns_.front().value;
  std::unique_ptr<LDAPRDN, DnDeleter> owner(parsed);
  char* text = nullptr;
  if (ldap_rdn2str(parsed[0], &text, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !text)
    return rdns_.front().type + "=" + rdns_.front().value;
  std::string out(text);
  ldap_memfree(text);
  return out;
}

DistinguishedName DistinguishedName::suffix(std::size_t count) const {
  DistinguishedName out;
  if (count > rdns_.size()) count = rdns_.size();
  if (count == 0) return out;
  const std::size_t from = rdns_.size() - count;
  out.rdns_.assign(rdns_.begin() + static_cast<std::ptrdiff_t>(from), rdns_.end());
  const std::size_t cut = starts_[from];
  out.key_ = key_.substr(cut);
  for (std::size_t i = from; i < starts_.size(); ++i) out.starts_.push_back(starts_[i] - cut);
  return out;
}

bool DistinguishedName::endsWith(const DistinguishedName& ancestor) const {
  if (ancestor.rdns_.size() > rdns_.size()) return false;
  if (ancestor.rdns_.empty()) return true;
  const std::size_t cut = starts_[rdns_.size() - ancestor.rdns_.size()];
  return key_.compare(cut, std::string::npos, ancestor.key_) == 0;
}

}  // namespace nwclient
