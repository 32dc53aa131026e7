#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

// One RDN as full names use it: the first attribute of the RDN and its value.
struct Rdn {
  std::string type;
  std::string value;
};

// A parsed DN, leaf first as LDAP writes it. Parsing goes through libldap.
class DistinguishedName {
 public:
  DistinguishedName() = default;

  // nullopt when the text is not a DN.
  static std::optional<DistinguishedName> parse(std::string_view text);

  const std::vector<Rdn>& rdns() const { return rdns_; }
  bool empty() const { return rdns_.empty(); }
  std::size_t size() const { return rdns_.size(); }

  // The DN as the source spelled it (what we send back to a server); empty for a suffix
  // taken from another DN.
  const std::string& text() const { return text_; }

  // A key on which DNs that the directory holds equal compare equal: each RDN's attributes
  // and values without regard to case, separators inside values escaped.
  const std::string& key() const { return key_; }

  // The key's part for the leaf RDN.
  std::string_view leafKey() const {
    return std::string_view(key_).substr(0, starts_.size() > 1 ? starts_[1] - 1 : key_.size());
  }

  // The leaf RDN as LDAP writes it ("uid=jdoe"), every attribute of it included: what
  // tells an entry from a sibling whose RDN has the same value.
  std::string leafText() const;

  // The last `count` RDNs, the top of the DN.
  DistinguishedName suffix(std::size_t count) const;
  DistinguishedName parent() const { return suffix(rdns_.empty() ? 0 : rdns_.size() - 1); }
  bool endsWith(const DistinguishedName& ancestor) const;

 private:
  std::string text_;
  std::string key_;
  std::vector<Rdn> rdns_;
  std::vector<std::size_t> starts_;  // where each RDN's part of the key begins
};

}  // namespace nwclient
