/*
 * Builds the client's trees and volumes from a Configuration and finds them by name. Each tree
 * gets openStore as the factory for its store. Lookups compare names without regard to letter case
 * and return the first match, or null when nothing matches.
 */
#include "nwclient/Client.h"

#include "nwclient/LdapStore.h"
#include "nwclient/LdifStore.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"

namespace nwclient {

std::unique_ptr<DirectoryStore> openStore(const TreeConfig& tree) {
  // An LDIF tree gets its file and base; every LDAP kind, including ldaps and ldapi, uses
  // LdapStore.
  if (tree.kind == SourceKind::LdifFile) return std::make_unique<LdifStore>(tree.ldifFile, tree.base);
  return std::make_unique<LdapStore>(tree);
}

Client::Client(Configuration configuration) : configuration_(std::move(configuration)) {
  for (const TreeConfig& tree : configuration_.trees)
    trees_.push_back(std::make_unique<Tree>(tree, &openStore));
  for (const VolumeConfig& volume : configuration_.volumes)
    volumes_.push_back(std::make_unique<Volume>(volume));
}

std::shared_ptr<Client> Client::fromDefaultConfiguration() {
  try {
    return std::make_shared<Client>(Configuration::loadDefault());
  } catch (const ConfigurationError& error) {
    // Callers of the controls see only ControlError, which carries the configuration's message.
    throw ControlError(error.what());
  }
}

Tree* Client::tree(std::string_view name) const {
  for (const auto& tree : trees_)
    if (equalsIgnoringCase(tree->name(), name)) return tree.get();
  return nullptr;
}

// A volume matches only when both its server and its volume name match.
Volume* Client::volume(std::string_view server, std::string_view volume) const {
  for (const auto& candidate : volumes_)
    if (equalsIgnoringCase(candidate->config().server, server) &&
        equalsIgnoringCase(candidate->config().volume, volume))
      return candidate.get();
  return nullptr;
}

Volume* Client::volumeByObject(std::string_view object) const {
  for (const auto& candidate : volumes_)
    if (equalsIgnoringCase(candidate->config().object, object)) return candidate.get();
  return nullptr;
}

std::optional<std::pair<Tree*, TreeObject>> Client::resolve(std::string_view fullName) const {
  std::optional<FullName> name = FullName::parse(fullName);
  if (!name) return std::nullopt;
  Tree* owner = tree(name->tree);
  if (!owner) return std::nullopt;
  // The object is looked up by the name's components within the tree named by its tree part.
  std::optional<TreeObject> object = owner->find(name->components);
  if (!object) return std::nullopt;
  return std::make_pair(owner, std::move(*object));
}

}  // namespace nwclient
