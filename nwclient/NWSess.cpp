/*
 * Gives the session's ConnectedTrees: a fresh list object on each read, backed by the client's
 * trees. Count and Item are worked out from client_->trees() at each call.
 */
#include "nwclient/NWSess.h"

#include "nwclient/Client.h"
#include "nwclient/NetworkName.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"

namespace nwclient {
namespace {

class TreeList : public Dispatch {
 public:
  explicit TreeList(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override {
    // Count is taken again on every call, so it follows the client's current trees.
    const auto count = static_cast<std::int32_t>(client_->trees().size());
    if (kind == InvokeKind::PropertyGet && member == member::networknames::Count) return count;
    if (kind == InvokeKind::PropertyGet && member == member::networknames::Item) {
      if (args.size() != 1) throw ControlError("ConnectedTrees.Item: ein Index wird erwartet.");
      const std::int32_t index = args[0].toInteger();
      // With no trees, the error tells apart a missing configuration file from a file that names
      // no tree.
      if (count == 0 && client_->configuration().file.empty())
        throw ControlError(
            "Mit keinem Verzeichnisbaum verbunden: keine Client-Konfiguration gefunden. Gesucht in " +
            Configuration::searchedPlaces() +
            ". Legen Sie dort eine Datei mit den Bäumen ([[tree]]) und Volumes ([[volume]]) an; "
            "README zeigt ein Beispiel.");
      if (count == 0)
        throw ControlError("Mit keinem Verzeichnisbaum verbunden: die Client-Konfiguration " +
                           client_->configuration().file +
                           " nennt keinen [[tree]]. Tragen Sie dort den Baum ein.");
      // The index is zero-based: with a count of 2, 0 and 1 are valid and 2 throws.
      if (index < 0 || index >= count)
        throw ControlError("ConnectedTrees.Item: Index " + std::to_string(index) + " außerhalb von 0 bis " +
                           std::to_string(count - 1) + ".");
      // Item returns a new NetworkName holding that tree's root name.
      return DispatchPtr(std::make_shared<NetworkName>(client_->trees()[index]->rootName()));
    }
    throwUnknownMember("NWNetworkNames", member, kind);
  }

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace

// The arguments are ignored; ConnectedTrees is the only member.
Variant NWSess::invoke(DispId member, InvokeKind kind, const std::vector<Variant>&) {
  if (member == member::nwsess::ConnectedTrees && kind == InvokeKind::PropertyGet)
    return DispatchPtr(std::make_shared<TreeList>(client_));
  throwUnknownMember("NWSess", member, kind);
}

}  // namespace nwclient
