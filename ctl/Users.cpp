/*
 * Turns a selection of directory names into User records and decides, for each one, whether and
 * where its home is walked. selectUsers resolves a context or a list of user names to tree
 * objects. It then reads each user's home, uid and login attributes in the order wantedAttributes
 * fixes, and makeUser records the home value and owner id or a Skip reason. resolveHomes must run
 * afterwards: it maps each home value to a UNC path, a volume and an opened folder, then marks
 * homes that are identical or nested as conflicts. code and describe give every Skip a JSON code
 * and a German text.
 */
#include "ctl/Users.h"

#include "nwclient/ClassNames.h"
#include "nwclient/FullName.h"
#include "nwclient/HomeDirectory.h"
#include "nwclient/NameForms.h"
#include "nwclient/OwnerId.h"
#include "nwclient/OwnerRules.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace ctl {

using nwclient::ControlError;

// Every enumerator has a case; the final return covers only a value outside the enumeration.
const char* code(Skip skip) {
  switch (skip) {
    case Skip::None:
      return "";
    case Skip::NoHome:
      return "no_home";
    case Skip::SeveralHomes:
      return "several_homes";
    case Skip::NotResolvable:
      return "not_resolvable";
    case Skip::NoVolume:
      return "no_volume";
    case Skip::VolumeRoot:
      return "volume_root";
    case Skip::DotComponent:
      return "dot_component";
    case Skip::NotAFolder:
      return "not_a_folder";
    case Skip::LinkOnTheWay:
      return "link_on_the_way";
    case Skip::SystemAccount:
      return "system_account";
    case Skip::NoOwnerId:
      return "no_owner_id";
    case Skip::Conflict:
      return "conflict";
  }
  return "";
}

std::string describe(Skip skip) {
  switch (skip) {
    case Skip::None:
      return "";
    case Skip::NoHome:
      return "kein Homedirectory-Wert";
    case Skip::SeveralHomes:
      return "mehrere Homedirectory-Werte";
    case Skip::NotResolvable:
      return "der Wert ist nicht auflösbar";
    case Skip::NoVolume:
      return "auf keinem konfigurierten Volume";
    case Skip::VolumeRoot:
      return "die Wurzel des Volumes";
    case Skip::DotComponent:
      return "der Pfad enthält \".\" oder \"..\"";
    case Skip::NotAFolder:
      return "kein Ordner";
    case Skip::LinkOnTheWay:
      return "eine symbolische Verknüpfung auf dem Weg";
    case Skip::SystemAccount:
      return "ein Systemkonto";
    case Skip::NoOwnerId:
      return "keine Benutzerkennung";
    case Skip::Conflict:
      return "Konflikt";
  }
  return "";
}

namespace {

struct Found {
  nwclient::Tree* tree;
  nwclient::TreeObject object;
};

std::vector<nwclient::Tree*> treesFor(nwclient::Client& client, const std::string& treeName) {
  std::vector<nwclient::Tree*> trees;
  if (!treeName.empty()) {
    nwclient::Tree* tree = client.tree(treeName);
    if (!tree) throw ControlError("Es gibt keinen Baum " + treeName + " in der Client-Konfiguration.");
    trees.push_back(tree);
  } else {
    for (const auto& tree : client.trees()) trees.push_back(tree.get());
  }
  return trees;
}

// NAME as a full name (NDS:\\T\Org\Unit), an LDAP DN (ou=Unit,o=Org) or a dotted name
// (Unit.Org).
Found resolveName(nwclient::Client& client, const std::string& name, const std::string& treeName) {
  // The prefix is compared case-insensitively, and the name must be longer than the prefix, so
  // something follows it.
  if (name.size() > 6 && nwclient::equalsIgnoringCase(name.substr(0, 6), "NDS:\\\\")) {
    std::optional<std::pair<nwclient::Tree*, nwclient::TreeObject>> found = client.resolve(name);
    if (!found) throw ControlError("Objekt nicht gefunden: " + name);
    return Found{found->first, std::move(found->second)};
  }
  std::vector<Found> matches;
  // Any "=" in the name makes it a DN; otherwise it is taken as a dotted name.
  const bool dn = name.find('=') != std::string::npos;
  for (nwclient::Tree* tree : treesFor(client, treeName)) {
    std::optional<nwclient::TreeObject> object;
    if (dn) {
      if (std::optional<std::string> fullName = tree->fullNameOf(name))
        if (std::optional<nwclient::FullName> parsed = nwclient::FullName::parse(*fullName))
          object = tree->find(parsed->components);
    } else {
      // "Unit.Org" splits into {"Unit","Org"} and is reversed to {"Org","Unit"}, root first like a
      // full name's components; an empty part, as in "Unit..Org", skips the lookup in that tree.
      std::vector<std::string> components = nwclient::split(name, '.');
      std::reverse(components.begin(), components.end());
      if (std::none_of(components.begin(), components.end(), [](const std::string& c) { return c.empty(); }))
        object = tree->find(components);
    }
    if (object) matches.push_back(Found{tree, std::move(*object)});
  }
  // A name found in no tree is an error, and so is one found in several; the message names the
  // first two trees so that --tree can pick one.
  if (matches.empty()) throw ControlError("Objekt nicht gefunden: " + name);
  if (matches.size() > 1)
    throw ControlError(name + " gibt es in mehreren Bäumen (" + matches[0].tree->name() + ", " +
                       matches[1].tree->name() + "); --tree wählt einen.");
  return std::move(matches.front());
}

// What the search asks of every user: the home (and its fallback), the uid and the logins.
std::vector<std::string> wantedAttributes(const nwclient::TreeConfig& config) {
  // The order is fixed: makeUser reads index 0 as the home, 1 as the fallback, 2 as the uid and 3
  // onward as logins.
  std::vector<std::string> attributes{config.homeAttribute, nwclient::kHomeFallbackAttribute,
                                      config.uidAttribute};
  for (const std::string& login : config.loginAttributes) attributes.push_back(login);
  return attributes;
}

User makeUser(nwclient::Client& client, nwclient::Tree& tree, const std::string& fullName,
              const std::string& dn, std::vector<std::vector<std::string>> values) {
  User user;
  user.fullName = fullName;
  user.dotted = nwclient::toDottedName(fullName);
  user.dn = dn;
  user.tree = &tree;
  const nwclient::TreeConfig& config = tree.config();
  std::vector<std::string> homes =
      nwclient::homeDirectoryValues(std::move(values[0]), std::move(values[1]), tree, client);
  // Only exactly one home value is kept; none or several become a skip reason, and homeValue stays
  // empty.
  if (homes.empty())
    user.skip = Skip::NoHome;
  else if (homes.size() > 1)
    user.skip = Skip::SeveralHomes;
  else
    user.homeValue = homes.front();
  std::vector<std::string> logins;
  // The login candidates are every value of each login attribute, plus the last component of the
  // full name.
  for (std::size_t i = 3; i < values.size(); ++i)
    for (std::string& login : values[i]) logins.push_back(std::move(login));
  if (std::optional<nwclient::FullName> parsed = nwclient::FullName::parse(fullName);
      parsed && !parsed->components.empty())
    logins.push_back(parsed->components.back());
  user.target.fullName = fullName;
  if (user.skip == Skip::None) {
    // The owner id matters only where a home would be walked on a "uid" volume; it is
    // looked up here anyway, so that plan shows every user whose owner is unknown.
    const nwclient::OwnerId id = nwclient::lookUpOwnerId(config, fullName, values[2], logins);
    user.target.uid = id.uid;
    // At most one of these can match a given kind; a lookup that is neither Found nor one of the
    // skipped kinds still records its problem in detail but keeps the user.
    if (id.kind == nwclient::OwnerId::SystemAccount) user.skip = Skip::SystemAccount;
    if (id.kind == nwclient::OwnerId::NoId || id.kind == nwclient::OwnerId::InvalidId)
      user.skip = Skip::NoOwnerId;
    if (id.kind != nwclient::OwnerId::Found) user.detail = id.problem;
  }
  return user;
}

}  // namespace

std::vector<User> selectUsers(nwclient::Client& client, const SelectionOptions& options) {
  std::vector<User> users;
  const std::vector<std::string> userClasses = nwclient::objectClassesFor("User");
  // With a context, options.users is ignored and only the context's own tree is searched.
  if (!options.context.empty()) {
    Found context = resolveName(client, options.context, options.tree);
    nwclient::Tree& tree = *context.tree;
    const std::vector<std::string> attributes = wantedAttributes(tree.config());
    // Users are made as the search hands them over, while the server prepares what follows.
    tree.store().findWithValues(
        context.object.dn, options.subtree ? nwclient::SearchScope::Subtree : nwclient::SearchScope::OneLevel,
        userClasses, attributes, [&](nwclient::FoundEntry& entry) {
          // The search asks for every class objectClassesFor gives for "User", but only entries
          // whose class is "User" itself are kept; entries without a full name are dropped
          // silently.
          if (!nwclient::equalsIgnoringCase(entry.object.className, "User")) return;
          const std::optional<std::string> fullName = tree.fullNameOf(entry.object);
          if (!fullName) return;
          users.push_back(makeUser(client, tree, *fullName, entry.object.dn, std::move(entry.values)));
        });
    return users;
  }
  for (const std::string& name : options.users) {
    Found found = resolveName(client, name, options.tree);
    // A tree root, or any object that is not a User, ends the whole selection with an error naming
    // its class.
    if (found.object.isRoot() || !nwclient::equalsIgnoringCase(found.object.className, "User"))
      throw ControlError(name + " ist kein Benutzer, sondern " + found.object.className + ".");
    std::vector<std::vector<std::string>> values;
    // Values are read one attribute at a time, in wantedAttributes order, so that makeUser's
    // indices hold.
    for (const std::string& attribute : wantedAttributes(found.tree->config()))
      values.push_back(found.tree->store().values(found.object.dn, attribute));
    users.push_back(makeUser(client, *found.tree, found.object.fullName, found.object.dn, std::move(values)));
  }
  return users;
}

void resolveHomes(nwclient::Client& client, std::vector<User>& users) {
  for (User& user : users) {
    // Users skipped for their owner id are resolved again. The owner skip is set aside so the home
    // checks run first, and it is restored only for a home on a "uid" volume; a SystemAccount user
    // whose home is missing therefore reports NotAFolder instead.
    if (user.skip != Skip::None && user.skip != Skip::SystemAccount && user.skip != Skip::NoOwnerId) continue;
    const Skip ownerSkip = user.skip;
    user.skip = Skip::None;
    user.unc = nwclient::resolveHomePath(user.homeValue);
    const nwclient::HomeProblem problem = nwclient::homePathProblem(user.unc);
    // An empty resolution, or a path that is not UNC, cannot be placed on any volume.
    if (user.unc.empty() || problem == nwclient::HomeProblem::NotUnc) {
      user.skip = Skip::NotResolvable;
      continue;
    }
    const auto names = nwclient::UncPath::volumeOf(user.unc);
    user.volume = names ? client.volume(names->first, names->second) : nullptr;
    if (!user.volume) {
      user.skip = Skip::NoVolume;
      continue;
    }
    user.below = std::string(nwclient::UncPath::below(user.unc));
    user.local = user.volume->localPath(user.unc);
    // below and local are filled in before these skips, so a volume root or a dot path still shows
    // where it points.
    if (problem == nwclient::HomeProblem::VolumeRoot) user.skip = Skip::VolumeRoot;
    if (problem == nwclient::HomeProblem::DotComponent) user.skip = Skip::DotComponent;
    if (user.skip != Skip::None) continue;
    user.components = nwclient::UncPath::parse(user.unc)->components;
    int error = 0;
    nwclient::OpenFolder home;
    // O_PATH with O_DIRECTORY opens the folder without reading it, which only checks that it
    // exists and is a folder.
    home.fd = user.volume->open(user.components, O_PATH | O_DIRECTORY, error);
    if (!home.fd || !nwclient::describeFolder(home)) {
      // ELOOP means a symbolic link along the way; every other failure is NotAFolder, with a
      // described error only when it is not ENOENT, ENOTDIR or zero.
      user.skip = error == ELOOP ? Skip::LinkOnTheWay : Skip::NotAFolder;
      if (error != ELOOP && error != ENOENT && error != ENOTDIR && error)
        user.detail = nwclient::Volume::describeError(error);
      continue;
    }
    // OwnerPass compares each folder's mount id with this one and leaves the folder alone when
    // they differ.
    user.device = home.device;
    user.inode = home.inode;
    user.mountId = home.mountId;
    user.target.mode = user.volume->config().owner;
    // Only a "uid" volume needs the user's id.
    if (user.target.mode == nwclient::OwnerMode::Uid) user.skip = ownerSkip;
  }
  // Homes on one volume, in path order: a home and everything inside it follow each other.
  std::vector<User*> walked;
  for (User& user : users)
    if (user.skip == Skip::None) walked.push_back(&user);
  // Sorting by volume, then by component lists, puts a home directly before the homes inside it:
  // {"h","a"} < {"h","a","b"} < {"h","b"}. The stable sort keeps directory order among identical
  // homes.
  std::stable_sort(walked.begin(), walked.end(), [](const User* a, const User* b) {
    if (a->volume != b->volume) return a->volume < b->volume;
    return a->components < b->components;
  });
  // enclosing holds a chain of homes, each of which contains the next one.
  std::vector<User*> enclosing;
  for (User* user : walked) {
    while (!enclosing.empty()) {
      const User* outer = enclosing.back();
      // Equal component lists count as inside, so two users with the same home conflict.
      const bool inside =
          outer->volume == user->volume && outer->components.size() <= user->components.size() &&
          std::equal(outer->components.begin(), outer->components.end(), user->components.begin());
      if (inside) break;
      enclosing.pop_back();
    }
    // Both sides are marked. The inner user names its enclosing user, while the outer user keeps
    // only the first name it was given: with A at h\a, B at h\a\b and C at h\a\c, B and C name A,
    // and A names B.
    if (!enclosing.empty()) {
      User* outer = enclosing.back();
      user->skip = Skip::Conflict;
      user->conflictWith = outer->fullName;
      if (outer->conflictWith.empty()) outer->conflictWith = user->fullName;
      outer->skip = Skip::Conflict;
    }
    enclosing.push_back(user);
  }
}

}  // namespace ctl
