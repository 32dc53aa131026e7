#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

// A parsed DN, leaf first as LDAP writes it. Parsing goes through libldap. Kept compact:
// a directory holds one for every entry.
class DistinguishedName {
 public:
  DistinguishedName() = default;

  // nullopt when the text is not a DN, holds a NUL, or has an RDN without a value.
  static std::optional<DistinguishedName> parse(std::string_view text);

  bool empty() const { return keyStarts_.empty(); }
  std::size_t size() const { return keyStarts_.size(); }

  // The value of the first attribute of RDN `index` (0: the leaf), as full names use it.
  std::string_view value(std::size_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : valueEnds_[index - 1];
    return std::string_view(values_).substr(begin, valueEnds_[index] - begin);
  }
  std::string leafValue() const { return std::string(value(0)); }

  // The DN as the source spelled it (what we send back to a server); empty for a suffix
  // taken from another DN.
  const std::string& text() const { return text_; }

  // A key on which DNs that the directory holds equal compare equal: each RDN's attributes
  // and values without regard to case, separators inside values escaped.
  const std::string& key() const { return key_; }

  // The key's part for the leaf RDN.
  std::string_view leafKey() const {
    return std::string_view(key_).substr(0, keyStarts_.size() > 1 ? keyStarts_[1] - 1 : key_.size());
  }

  // The leaf RDN as LDAP writes it ("uid=jdoe"), every attribute of it included: what
  // tells an entry from a sibling whose RDN has the same value.
  std::string leafText() const;

  // The last `count` RDNs, the top of the DN.
  DistinguishedName suffix(std::size_t count) const;
  DistinguishedName parent() const { return suffix(empty() ? 0 : size() - 1); }
  bool endsWith(const DistinguishedName& ancestor) const;

 private:
  std::string text_;
  std::string key_;
  std::string values_;                    // each RDN's first value, leaf first, one after the other
  std::vector<std::uint32_t> valueEnds_;  // where each RDN's value ends in values_
  std::vector<std::uint32_t> keyStarts_;  // where each RDN's part of the key begins
};

}  // namespace nwclient
