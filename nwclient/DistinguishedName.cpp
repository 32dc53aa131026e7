#include "nwclient/DistinguishedName.h"

#include "nwclient/Text.h"

#include <ldap.h>

#include <memory>

namespace nwclient {
namespace {

struct DnDeleter {
  void operator()(LDAPDN dn) const { ldap_dnfree(dn); }
};
using OwnedDn = std::unique_ptr<LDAPRDN, DnDeleter>;

struct LdapStringDeleter {
  void operator()(char* text) const { ldap_memfree(text); }
};

std::string berText(const berval& value) {
  return value.bv_val ? std::string(value.bv_val, value.bv_len) : std::string();
}

std::string rdnToString(LDAPRDN rdn) {
  char* out = nullptr;
  if (ldap_rdn2str(rdn, &out, LDAP_DN_FORMAT_LDAPV3 | LDAP_DN_PRETTY) != LDAP_SUCCESS || !out)
    return {};
  std::unique_ptr<char, LdapStringDeleter> owned(out);
  return std::string(out);
}

}  // namespace

std::optional<DistinguishedName> DistinguishedName::parse(std::string_view text) {
  DistinguishedName dn;
  dn.text_ = std::string(text);
  if (text.empty()) return dn;
  LDAPDN parsed = nullptr;
  berval input{static_cast<ber_len_t>(text.size()), const_cast<char*>(text.data())};
  if (ldap_bv2dn(&input, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS) return std::nullopt;
  OwnedDn owner(parsed);
  for (int i = 0; parsed && parsed[i]; ++i) {
    LDAPRDN rdn = parsed[i];
    if (!rdn[0]) return std::nullopt;
    dn.rdns_.push_back(Rdn{berText(rdn[0]->la_attr), berText(rdn[0]->la_value)});
    dn.rdnTexts_.push_back(rdnToString(rdn));
    std::string key;
    for (int j = 0; rdn[j]; ++j) {
      if (j) key += '+';
      key += foldCase(berText(rdn[j]->la_attr)) + '=' + foldCase(berText(rdn[j]->la_value));
    }
    dn.rdnKeys_.push_back(std::move(key));
  }
  dn.finish();
  return dn;
}

void DistinguishedName::finish() {
  key_.clear();
  for (std::size_t i = 0; i < rdnKeys_.size(); ++i) {
    if (i) key_ += ',';
    key_ += rdnKeys_[i];
  }
}

DistinguishedName DistinguishedName::suffix(std::size_t count) const {
  DistinguishedName out;
  if (count > rdns_.size()) count = rdns_.size();
  const std::size_t from = rdns_.size() - count;
  out.rdns_.assign(rdns_.begin() + from, rdns_.end());
  out.rdnTexts_.assign(rdnTexts_.begin() + from, rdnTexts_.end());
  out.rdnKeys_.assign(rdnKeys_.begin() + from, rdnKeys_.end());
  for (std::size_t i = 0; i < out.rdnTexts_.size(); ++i) {
    if (i) out.text_ += ',';
    out.text_ += out.rdnTexts_[i];
  }
  out.finish();
  return out;
}

bool DistinguishedName::endsWith(const DistinguishedName& ancestor) const {
  if (ancestor.rdnKeys_.size() > rdnKeys_.size()) return false;
  const std::size_t offset = rdnKeys_.size() - ancestor.rdnKeys_.size();
  for (std::size_t i = 0; i < ancestor.rdnKeys_.size(); ++i)
    if (rdnKeys_[offset + i] != ancestor.rdnKeys_[i]) return false;
  return true;
}

DistinguishedName DistinguishedName::child(const DistinguishedName& parent, const Rdn& rdn) {
  LDAPAVA ava{};
  ava.la_attr = berval{static_cast<ber_len_t>(rdn.type.size()), const_cast<char*>(rdn.type.data())};
  ava.la_value =
      berval{static_cast<ber_len_t>(rdn.value.size()), const_cast<char*>(rdn.value.data())};
  ava.la_flags = LDAP_AVA_STRING;
  LDAPAVA* avas[] = {&ava, nullptr};
  std::string text = rdnToString(avas);
  if (!parent.text().empty()) text += ',' + parent.text();
  return parse(text).value_or(DistinguishedName());
}

}  // namespace nwclient
