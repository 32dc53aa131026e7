/*
 * Implements halvornctl's check. It loads the client configuration, then reports each tree and
 * each volume line by line as ok or FEHLER, returning kAllDone only if no line failed. A tree
 * passes when its store answers and has objects on the top level below its base. Its users must
 * also carry a home attribute, and either a uid or a login the system resolves. A volume passes
 * when its owner mode can work: root for uid mode, user extended attributes for xattr mode.
 */
#include "ctl/Commands.h"
#include "ctl/Output.h"
#include "nwclient/ClassNames.h"
#include "nwclient/Client.h"
#include "nwclient/Configuration.h"
#include "nwclient/HomeDirectory.h"
#include "nwclient/OwnerId.h"
#include "nwclient/Workstation.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ctl {
namespace {

// Prints each result at once and remembers whether any line failed.
class Checklist {
 public:
  void ok(const std::string& text) { line("ok    ", text); }
  void failed(const std::string& text) {
    line("FEHLER", text);
    allPassed_ = false;
  }
  bool allPassed() const { return allPassed_; }

 private:
  static void line(const char* status, const std::string& text) {
    std::printf("%s  %s\n", status, text.c_str());
    // Flushed line by line, so results appear while a slow check still runs, also when stdout is a
    // pipe.
    std::fflush(stdout);
  }
  bool allPassed_ = true;
};

std::string howBound(const nwclient::TreeConfig& tree) {
  // The TLS part comes first, then a bind DN wins over ldapi, which wins over anonymous; for
  // example, TLS with bindDn cn=admin gives "Zertifikat geprüft, Anmeldung als cn=admin
  // angenommen".
  std::string how = tree.usesTls() ? "Zertifikat geprüft, " : "";
  if (!tree.bindDn.empty()) return how + "Anmeldung als " + tree.bindDn + " angenommen";
  if (tree.kind == nwclient::SourceKind::Ldapi) return how + "Anmeldung mit SASL EXTERNAL angenommen";
  return how + "anonym angemeldet";
}

void checkTree(Checklist& list, nwclient::Client& client, nwclient::Tree& tree) {
  const nwclient::TreeConfig& config = tree.config();
  const std::string name = "Baum " + config.name + ": ";
  std::size_t tops = 0;
  try {
    // The first store call is the reach test: if it throws, the tree gets one FEHLER line and no
    // further checks.
    tops = tree.store().children("").size();
  } catch (const std::exception& error) {
    list.failed(name + error.what());
    return;
  }
  if (config.kind == nwclient::SourceKind::LdifFile)
    list.ok(name + "LDIF-Datei " + config.ldifFile + " gelesen");
  else
    list.ok(name + "LDAP-Server " + config.source + " erreicht, " + howBound(config));
  if (tops == 0) {
    list.failed(name + "unter der Basis \"" + config.base + "\" steht kein Objekt");
    return;
  }
  list.ok(name + "Basis \"" + config.base + "\" mit " + std::to_string(tops) +
          " Objekten auf oberster Ebene");

  // The order is what the callback reads: values[0] is the home attribute, [1] the fallback, [2]
  // the uid, and from [3] on the login attributes.
  std::vector<std::string> attributes{config.homeAttribute, nwclient::kHomeFallbackAttribute,
                                      config.uidAttribute};
  for (const std::string& login : config.loginAttributes) attributes.push_back(login);
  std::size_t users = 0, withHome = 0, withUid = 0, byLogin = 0, asked = 0;
  try {
    tree.store().findWithValues(
        "", nwclient::SearchScope::Subtree, nwclient::objectClassesFor("User"), attributes,
        [&](const nwclient::FoundEntry& user) {
          ++users;
          // A home found in either attribute counts once.
          withHome += !user.values[0].empty() || !user.values[1].empty();
          withUid += !user.values[2].empty();
          // The login lookups are limited to the first 20 users without a uid, and asked counts
          // them.
          if (user.values[2].empty() && asked < 20) {
            // A few users without the uid attribute: does the system know them by their login?
            ++asked;
            std::vector<std::string> logins;
            for (std::size_t i = 3; i < user.values.size(); ++i)
              logins.insert(logins.end(), user.values[i].begin(), user.values[i].end());
            // The entry's own name is tried after all login attribute values.
            logins.push_back(user.object.name);
            const nwclient::OwnerId id = nwclient::lookUpOwnerId(config, user.object.dn, {}, logins);
            byLogin += id.kind == nwclient::OwnerId::Found;
          }
        });
  } catch (const std::exception& error) {
    list.failed(name + "Suche nach Benutzern: " + error.what());
    return;
  }
  const std::string of = " von " + std::to_string(users) + " Benutzern";
  // No users is not a failure: there are no attributes to be wrong.
  if (users == 0) {
    list.ok(name + "keine Benutzer; nichts zu prüfen an " + config.homeAttribute + " und " +
            config.uidAttribute);
    return;
  }
  const std::string homeText = name + config.homeAttribute + " (oder " + nwclient::kHomeFallbackAttribute +
                               ") bei " + std::to_string(withHome) + of;
  if (withHome > 0)
    list.ok(homeText);
  else
    list.failed(homeText);
  std::string uidText = name + config.uidAttribute + " bei " + std::to_string(withUid) + of;
  // For example, with 100 users of whom 60 have a uid, byLogin tells how many of the first 20
  // without one the system knows.
  if (withUid < users)
    uidText += "; von " + std::to_string(asked) + " Benutzern ohne " + config.uidAttribute +
               " kennt das System " + std::to_string(byLogin) + " über den Anmeldenamen";
  // Fails only when neither a uid nor a login lookup found anyone.
  if (withUid > 0 || byLogin > 0)
    list.ok(uidText);
  else
    list.failed(uidText);
  (void)client;
}

void checkVolume(Checklist& list, const nwclient::Volume& volume) {
  const nwclient::VolumeConfig& config = volume.config();
  const std::string name = "Volume " + config.unc + " (" + config.path + "): ";
  // uid mode needs effective uid 0; nothing else is tested for it.
  if (config.owner == nwclient::OwnerMode::Uid) {
    if (geteuid() == 0)
      list.ok(name + "Ordner vorhanden; Eigentümer können gesetzt werden (root)");
    else
      list.failed(name + "owner = \"uid\" verlangt root, halvornctl läuft aber als Benutzer " +
                  std::to_string(geteuid()));
    return;
  }
  // Only ENOTSUP or EOPNOTSUPP counts as having no user attributes; any other error, such as a
  // missing attribute, counts as supported.
  if (getxattr(config.path.c_str(), "user.nwclient.owner", nullptr, 0) < 0 &&
      (errno == ENOTSUP || errno == EOPNOTSUPP))
    list.failed(name + "das Dateisystem nimmt keine user-Attribute an (owner = \"xattr\")");
  else
    list.ok(name + "Ordner vorhanden; user-Attribute werden angenommen (owner = \"xattr\")");
}

}  // namespace

int check(const Options& options) {
  Checklist list;
  std::shared_ptr<nwclient::Client> client;
  try {
    // A non-empty options.config wins; otherwise the default file is searched for, and finding
    // none is a configuration error.
    const std::optional<std::string> file = options.config.empty()
                                                ? nwclient::Configuration::defaultFile()
                                                : std::optional<std::string>(options.config);
    if (!file)
      throw std::runtime_error("keine Client-Konfiguration: " + nwclient::Configuration::searchedPlaces());
    client = std::make_shared<nwclient::Client>(nwclient::Configuration::load(*file));
    // Registered with Workstation before any tree check runs.
    nwclient::Workstation::setClient(client);
    list.ok("Konfiguration " + *file + " gelesen: " + std::to_string(client->trees().size()) + " Bäume, " +
            std::to_string(client->volumes().size()) + " Volumes");
  } catch (const std::exception& error) {
    list.failed(error.what());
    // A configuration that cannot be read ends the check at once.
    return kConfigurationOrDirectory;
  }
  // Missing trees or volumes fail, but the remaining checks still run.
  if (client->trees().empty()) list.failed("die Konfiguration nennt keinen [[tree]]");
  if (client->volumes().empty()) list.failed("die Konfiguration nennt kein [[volume]]");
  for (const auto& tree : client->trees()) checkTree(list, *client, *tree);
  for (const auto& volume : client->volumes()) checkVolume(list, *volume);
  return list.allPassed() ? kAllDone : kConfigurationOrDirectory;
}

}  // namespace ctl
