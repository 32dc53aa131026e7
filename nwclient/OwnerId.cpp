/*
 * Finds a directory user's numeric owner: the first uid attribute value if there is one, else the
 * system user database by each non-empty login name in turn. The result carries a kind and, unless
 * Found, a German message for the operator naming the user and the tree's uid attribute.
 */
#include "nwclient/OwnerId.h"

#include "nwclient/Configuration.h"
#include "nwclient/OwnerRules.h"

#include <pwd.h>

#include <charconv>

namespace nwclient {

OwnerId lookUpOwnerId(const TreeConfig& tree, const std::string& user,
                      const std::vector<std::string>& uidValues, const std::vector<std::string>& loginNames) {
  OwnerId result;
  std::optional<uid_t> uid;
  if (!uidValues.empty()) {
    const std::string& value = uidValues.front();
    unsigned long number = 0;
    // The whole text must be an unsigned decimal number: "", "12a" and "-5" fail, and so does the
    // all-ones uid (4294967295 for a 32-bit uid_t), which chown reads as "leave unchanged".
    const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (problem != std::errc() || end != value.data() + value.size() ||
        number >= static_cast<unsigned long>(static_cast<uid_t>(-1))) {
      result.kind = OwnerId::InvalidId;
      result.problem = "Benutzer " + user + ": " + tree.uidAttribute + " '" + value +
                       "' ist keine gültige Benutzerkennung.";
      return result;
    }
    uid = static_cast<uid_t>(number);
  }
  // Only runs while no uid is known, so an attribute value wins and the first login name the
  // database knows ends the search.
  for (std::size_t i = 0; !uid && i < loginNames.size(); ++i) {
    if (loginNames[i].empty()) continue;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(loginNames[i].c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
      uid = found->pw_uid;
  }
  // The kind stays at its default, NoId.
  if (!uid) {
    std::string tried;
    for (const std::string& name : loginNames)
      if (!name.empty()) tried += (tried.empty() ? "" : ", ") + name;
    result.problem = "Für den Benutzer " + user +
                     " ist keine Benutzerkennung bekannt: das Verzeichnis nennt kein " + tree.uidAttribute +
                     ", und die Benutzerdatenbank des Systems kennt keinen Benutzer namens " +
                     (tried.empty() ? std::string("(kein Anmeldename)") : tried) + ".";
    return result;
  }
  result.uid = *uid;
  // The uid is kept in the result, so a refused system account can still be named by its number.
  if (isSystemAccount(*uid)) {
    result.kind = OwnerId::SystemAccount;
    result.problem = "Dem Benutzer " + user + " werden keine Dateien übertragen: seine Benutzerkennung " +
                     std::to_string(*uid) + " gehört einem Systemkonto (gewöhnliche Konten beginnen bei " +
                     std::to_string(firstOrdinaryUid()) + ").";
    return result;
  }
  result.kind = OwnerId::Found;
  return result;
}

}  // namespace nwclient
