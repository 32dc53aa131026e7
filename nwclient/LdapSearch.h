#pragma once

#include "nwclient/LdapConnection.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nwclient {

struct LdapEntry {
  std::string dn;
  std::vector<std::pair<std::string, std::vector<std::string>>> attributes;  // folded name, values
  const std::vector<std::string>& values(const std::string& foldedName) const;
};

// Given each entry as it is decoded; it may take the entry's contents.
using LdapEntrySink = std::function<void(LdapEntry& entry)>;

enum class LdapScope { Base, OneLevel, Subtree };

// One search on a connection, page by page (the paged-results control), decoded into
// entries. A result the server cuts all the same, or one that refers to another server, is
// an error, never a shorter list. `operation` names it in messages. When `abort` becomes
// true, the search stops between two pages with an error.
void ldapSearch(LdapConnection& connection, const std::string& operation, const std::string& base,
                LdapScope scope, const std::string& filter, const std::vector<std::string>& attributes,
                const LdapEntrySink& each, const std::atomic<bool>* abort = nullptr);
std::vector<LdapEntry> ldapSearch(LdapConnection& connection, const std::string& operation,
                                  const std::string& base, LdapScope scope, const std::string& filter,
                                  const std::vector<std::string>& attributes,
                                  const std::atomic<bool>* abort = nullptr);

// "(attr=value)" with the value escaped as filters require.
std::string equalityFilter(const std::string& attribute, const std::string& value);

}  // namespace nwclient
