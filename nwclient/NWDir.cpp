/*
 * Holds a position in a directory tree, plus a class-filter text that a bound browse view reads.
 * Writing FullName resolves the name to a tree and object and checks that the object still exists
 * in the store. Entry hands out an Entry snapshot that reads attributes of that object.
 * StartSearch starts a store search whose result is posted through the component's channel and
 * fired as OnSearchCompleted. Layout and Entry are small dispatch objects made afresh on each
 * request.
 */
#include "nwclient/NWDir.h"

#include "nwclient/ClassNames.h"
#include "nwclient/Client.h"
#include "nwclient/HomeDirectory.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"

#include <array>

namespace nwclient {
namespace {

// Directory attribute names the controls know, and what an LDAP directory calls them.
// Any other name is taken to be an LDAP name already.
struct AttributeName {
  const char* directory;
  const char* ldap;
};
// Matching ignores case, so "surname" reads sn; a name not in the table, such as "mail", is passed
// on unchanged.
constexpr std::array<AttributeName, 10> kAttributeNames{{
    {"CN", "cn"},
    {"Surname", "sn"},
    {"Given Name", "givenName"},
    {"Full Name", "fullName"},
    {"Description", "description"},
    {"Title", "title"},
    {"Telephone Number", "telephoneNumber"},
    {"Internet EMail Address", "mail"},
    {"Unique ID", "uid"},
    {"Login Disabled", "loginDisabled"},
}};
// This name is not looked up in the table; readFieldValue resolves it through the tree's
// home-directory configuration.
constexpr const char* kHomeDirectory = "Home Directory";

// Reports the object's class name as its layout name; LayoutName is its only member.
class Layout : public Dispatch {
 public:
  explicit Layout(std::string name) : name_(std::move(name)) {}
  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>&) override {
    if (member == member::layout::LayoutName && kind == InvokeKind::PropertyGet) return name_;
    throwUnknownMember("NWLayout", member, kind);
  }

 private:
  std::string name_;
};

class Entry : public Dispatch {
 public:
  // The TreeObject is copied, so the entry keeps the object it was made for even if the NWDir
  // moves afterwards.
  Entry(std::shared_ptr<Client> client, Tree* tree, TreeObject object)
      : client_(std::move(client)), tree_(tree), object_(std::move(object)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override {
    if (member == member::entry::ClassLayout && kind == InvokeKind::PropertyGet)
      return DispatchPtr(std::make_shared<Layout>(object_.className));
    if (member == member::entry::ReadFieldValue && kind == InvokeKind::Method) {
      // Only the first argument, the attribute name, is read.
      if (args.empty()) throw ControlError("ReadFieldValue: der Attributname fehlt.");
      return readFieldValue(args[0].toText());
    }
    throwUnknownMember("NWEntry", member, kind);
  }

 private:
  std::vector<std::string> values(const std::string& attribute) const {
    // The tree root has no directory entry, so it has no values.
    if (object_.isRoot()) return {};
    return tree_->store().values(object_.dn, attribute);
  }

  Variant readFieldValue(const std::string& attribute) const {
    if (equalsIgnoringCase(attribute, kHomeDirectory)) {
      // The fallback attribute is read only when the configured home attribute has no values; both
      // lists go to homeDirectoryValues.
      std::vector<std::string> primary = values(tree_->config().homeAttribute);
      std::vector<std::string> fallback =
          primary.empty() ? values(kHomeFallbackAttribute) : std::vector<std::string>{};
      return toVariant(homeDirectoryValues(std::move(primary), std::move(fallback), *tree_, *client_));
    }
    std::string ldapName = attribute;
    // The loop does not stop at a match, so if names repeated, the last match would win; as
    // listed, each name appears once.
    for (const AttributeName& name : kAttributeNames)
      if (equalsIgnoringCase(attribute, name.directory)) ldapName = name.ldap;
    return toVariant(values(ldapName));
  }

  // No value is an empty value; several are an array, which has no text form.
  static Variant toVariant(std::vector<std::string> found) {
    if (found.empty()) return {};
    if (found.size() == 1) return std::move(found.front());
    std::vector<Variant> elements(found.begin(), found.end());
    return VariantArray(0, std::move(elements));
  }

  std::shared_ptr<Client> client_;
  Tree* tree_;
  TreeObject object_;
};

}  // namespace

// Filters is write-only and stored as given without checks; NWBrowse splits it on commas when
// bound.
Variant NWDir::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  namespace dir = member::nwdir;
  if (member == dir::FullName && kind == InvokeKind::PropertyGet)
    return position_ ? position_->fullName : std::string();
  if (member == dir::FullName && kind == InvokeKind::PropertyPut && args.size() == 1) {
    setFullName(args[0].toText());
    return {};
  }
  if (member == dir::Filters && kind == InvokeKind::PropertyPut && args.size() == 1) {
    filters_ = args[0].toText();
    return {};
  }
  if (member == dir::Entry && kind == InvokeKind::PropertyGet) return entry();
  if (member == dir::StartSearch && kind == InvokeKind::Method) {
    startSearch(args);
    return {};
  }
  throwUnknownMember("NWDir", member, kind);
}

void NWDir::setFullName(const std::string& fullName) {
  // An empty name clears the position and the tree, and Entry then throws.
  if (fullName.empty()) {
    tree_ = nullptr;
    position_.reset();
    return;
  }
  std::optional<nwclient::FullName> name = nwclient::FullName::parse(fullName);
  // A name that does not parse, or an unknown tree, leaves tree null, and the error below follows.
  Tree* tree = name ? client_->tree(name->tree) : nullptr;
  std::optional<TreeObject> object = tree ? tree->find(name->components) : std::nullopt;
  // Names found once are remembered; the object itself must still be there.
  if (!object || (!object->isRoot() && !tree->store().exists(object->dn)))
    throw ControlError("Objekt nicht gefunden: " + fullName);
  // The position changes only after every check has passed, so a failed put keeps the old one.
  tree_ = tree;
  position_ = std::move(object);
}

DispatchPtr NWDir::entry() const {
  if (!position_) throw ControlError("NWDir: kein Objekt gewählt (FullName ist leer).");
  return std::make_shared<Entry>(client_, tree_, *position_);
}

void NWDir::startSearch(const std::vector<Variant>& args) {
  // Exactly five arguments are required, but only the second to fourth are read.
  if (args.size() != 5)
    throw ControlError("StartSearch: fünf Argumente werden erwartet, nicht " + std::to_string(args.size()) +
                       ".");
  const std::string className = args[1].toText();
  const std::int32_t scopeCode = args[2].toInteger();
  const std::string baseName = args[3].toText();
  // Code 1 searches one level below the base, and code 2 searches the whole subtree.
  if (scopeCode != 1 && scopeCode != 2)
    throw ControlError("StartSearch: unbekannter Suchbereich " + std::to_string(scopeCode) +
                       " (1: nur die Ebene des Kontexts, 2: der ganze Teilbaum).");
  std::optional<nwclient::FullName> name = nwclient::FullName::parse(baseName);
  Tree* tree = name ? client_->tree(name->tree) : nullptr;
  // Unlike setFullName, the base found here is not checked against the store before the search.
  std::optional<TreeObject> base = tree ? tree->find(name->components) : std::nullopt;
  if (!base) throw ControlError("Suchbasis nicht gefunden: " + baseName);

  // Every search that started completes exactly once: with the names found, or with the
  // failure of the search or of naming what it found.
  tree->store().search(base->dn, scopeCode == 1 ? SearchScope::OneLevel : SearchScope::Subtree,
                       objectClassesFor(className),
                       [channel = channel(), this, tree, wanted = className](
                           std::vector<DirectoryObject> found, std::exception_ptr failure) {
                         // The store's callback only posts. Building the names and firing the
                         // event run as the posted task on the component's channel.
                         channel->post([this, tree, wanted, found = std::move(found), failure]() mutable {
                           Variant results;
                           try {
                             if (failure) std::rethrow_exception(failure);
                             std::vector<Variant> names;
                             names.reserve(found.size());
                             for (DirectoryObject& object : found) {
                               // Only objects whose class equals the requested one, ignoring case,
                               // are kept. Objects the tree cannot name are dropped without an
                               // error.
                               if (equalsIgnoringCase(object.className, wanted))
                                 if (std::optional<std::string> fullName = tree->fullNameOf(object))
                                   names.emplace_back(std::move(*fullName));
                               object = DirectoryObject{};  // what the names hold need not be held twice
                             }
                             std::vector<DirectoryObject>().swap(found);  // "= {}" would keep its storage
                             results = VariantArray(0, std::move(names));
                           } catch (const std::exception& e) {
                             // A failure becomes an error variant, so the event still fires, once,
                             // with the message.
                             results = Variant::error(e.what());
                           } catch (...) {
                             results = Variant::error("Die Suche ist fehlgeschlagen.");
                           }
                           fireEvent(member::nwdir::OnSearchCompleted, {std::move(results)});
                         });
                       });
}

}  // namespace nwclient
