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

  bool empty() const { return offsets_.empty(); }
  std::size_t size() const { return offsets_.size() / 2; }

  // The value of the first attribute of RDN `index` (0: the leaf), as full names use it.
  std::string_view value(std::size_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : offsets_[index - 1];
    return std::string_view(data_).substr(keySize_ + begin, offsets_[index] - begin);
  }
  std::string leafValue() const { return std::string(value(0)); }

  // The DN as the source spelled it (what we send back to a server); empty for a suffix
  // taken from another DN.
  const std::string& text() const { return text_; }

  // A key on which DNs that the directory holds equal compare equal: each RDN's attributes
  // and values without regard to case, separators inside values escaped.
  std::string_view key() const { return std::string_view(data_).substr(0, keySize_); }

  // The key's part for the leaf RDN.
  std::string_view leafKey() const { return key().substr(0, size() > 1 ? keyStart(1) - 1 : keySize_); }

  // The leaf RDN as LDAP writes it ("uid=jdoe"), every attribute of it included: what
  // tells an entry from a sibling whose RDN has the same value.
  std::string leafText() const;

  // The last `count` RDNs, the top of the DN.
  DistinguishedName suffix(std::size_t count) const;
  DistinguishedName parent() const { return suffix(empty() ? 0 : size() - 1); }
  bool endsWith(const DistinguishedName& ancestor) const;

 private:
  std::uint32_t keyStart(std::size_t index) const { return offsets_[size() + index]; }

  std::string text_;
  std::string data_;                    // the key, then each RDN's first value, leaf first
  std::uint32_t keySize_ = 0;           // where the key ends in data_
  std::vector<std::uint32_t> offsets_;  // where each value ends (after the key), then where
                                        // each RDN's part of the key begins
};

}  // namespace nwclient
