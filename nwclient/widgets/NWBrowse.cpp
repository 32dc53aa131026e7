/*
 * Shows a directory tree in a QTreeWidget. When DirectorySource is put, it takes the client, tree,
 * starting object and class filter from an NWDir control. rebuild clears the view and the entries_
 * map, then adds either the start object or, in mode 2, its listed children. makeItem records each
 * item's object with loaded false, and open reads an item's children on its first expansion.
 * listedChildren keeps children of a filtered class, plus containers that one subtree search shows
 * to hold such objects. It waits for that search by pumping events, which is why open and clicked
 * guard against entries_ changing meanwhile.
 */
#include "nwclient/widgets/NWBrowse.h"

#include "framework/EventPump.h"
#include "framework/HandlerGuard.h"
#include "nwclient/ClassNames.h"
#include "nwclient/DistinguishedName.h"
#include "nwclient/NWDir.h"
#include "nwclient/NameForms.h"
#include "nwclient/NetworkName.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"
#include "nwclient/automation/Registry.h"
#include "resources/ClassIcons.h"

#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>
#include <algorithm>

namespace nwclient {
namespace {

// Classes whose objects hold no others: never shown with an arrow.
bool isLeafClass(const std::string& className) {
  // The comparison ignores case, so a class named "user" is a leaf too.
  for (const char* leaf : {"User", "Group", "Organizational Role", "Volume", "Template"})
    if (equalsIgnoringCase(className, leaf)) return true;
  return false;
}

}  // namespace

QWidget* NWBrowse::createWindow(QWidget* parent) {
  // Only one view is ever made; a second call returns the same widget and ignores the new parent.
  if (view_) return view_;
  view_ = new QTreeWidget(parent);
  view_->setHeaderHidden(true);
  view_->setUniformRowHeights(true);
  view_->setIconSize(QSize(16, 16));
  view_->setRootIsDecorated(true);
  // itemExpanded fires for the user's arrow or double-click and also for setExpanded(true) from
  // rebuild and clicked, so open is the one place where children are read.
  QObject::connect(view_, &QTreeWidget::itemExpanded, view_,
                   [this](QTreeWidgetItem* item) { framework::guarded([&] { open(item); }); });
  QObject::connect(view_, &QTreeWidget::itemClicked, view_,
                   [this](QTreeWidgetItem* item, int) { framework::guarded([&] { clicked(item); }); });
  return view_;
}

Variant NWBrowse::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  // A put must carry exactly one argument. A put with any other count falls through to
  // throwUnknownMember, as does any unknown member or kind.
  if (kind == InvokeKind::PropertyPut && args.size() == 1) {
    if (member == member::nwbrowse::DirectorySource) {
      setDirectorySource(args[0].toDispatch());
      return {};
    }
    if (member == member::nwbrowse::ExpandMode) {
      setExpandMode(args[0].toInteger());
      return {};
    }
  }
  if (kind == InvokeKind::PropertyGet && member == member::nwbrowse::ExpandMode) return expandMode_;
  throwUnknownMember("NWBrowse", member, kind);
}

void NWBrowse::setDirectorySource(const DispatchPtr& source) {
  auto* directory = dynamic_cast<NWDir*>(source.get());
  // Both checks come before any state changes, so a rejected put leaves the previous source on
  // show.
  if (!directory) throw ControlError("NWBrowse: DirectorySource muss ein NWDir-Steuerelement sein.");
  if (!directory->position())
    throw ControlError("NWBrowse: das NWDir-Steuerelement steht auf keinem Objekt.");
  client_ = directory->client();
  tree_ = directory->tree();
  // base_ is a copy of the position at this moment; later moves of the NWDir do not change this
  // view.
  base_ = directory->position();
  filter_.clear();
  filterNames_.clear();
  // Filters is split at commas and empty pieces are dropped, so "User,,Group" gives two filters.
  // The spelling as given is used for the search, the folded form for matching.
  for (const std::string& name : split(directory->filters(), ','))
    if (!name.empty()) {
      filterNames_.push_back(name);
      filter_.push_back(foldCase(name));
    }
  rebuild();
}

void NWBrowse::setExpandMode(std::int32_t mode) {
  // An out-of-range mode throws and leaves the current mode in place.
  if (mode < 0 || mode > 2)
    throw ControlError("NWBrowse: ExpandMode " + std::to_string(mode) + " gibt es nicht (0, 1 oder 2).");
  // Setting the current mode again does not rebuild, so entries the user has opened stay as they
  // are.
  if (mode == expandMode_) return;
  expandMode_ = mode;
  // Without a source there is nothing to show; the mode takes effect at the next
  // setDirectorySource.
  if (base_) rebuild();
}

void NWBrowse::rebuild() {
  // createWindow and setDirectorySource may come in either order; whichever comes second builds
  // the view.
  if (!view_ || !base_) return;
  view_->clear();
  // entries_ is keyed by item pointers that clear() has just deleted, so it must be emptied
  // together with the view. An open() still waiting on a search then finds its item gone.
  entries_.clear();
  if (expandMode_ == 2) {
    // In mode 2 the base's children are read at once, because they form the top level.
    for (const TreeObject& child : listedChildren(*base_)) view_->addTopLevelItem(makeItem(child));
    return;
  }
  QTreeWidgetItem* top = makeItem(*base_);
  view_->addTopLevelItem(top);
  if (expandMode_ == 1) top->setExpanded(true);  // reads the children through open()
}

QTreeWidgetItem* NWBrowse::makeItem(const TreeObject& object) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(toDottedName(object.fullName)));
  item->setIcon(0, QIcon(resources::classIcon(classImageIndex(object.className))));
  item->setToolTip(0, QString::fromStdString(object.fullName));
  // A non-leaf item shows an arrow before its children are known; open removes the arrow if none
  // are found.
  item->setChildIndicatorPolicy(isLeafClass(object.className) ? QTreeWidgetItem::DontShowIndicator
                                                              : QTreeWidgetItem::ShowIndicator);
  entries_.emplace(item, Entry{object, false});
  return item;
}

void NWBrowse::open(QTreeWidgetItem* item) {
  const auto found = entries_.find(item);
  // loaded is set before reading. A second expansion, including one arriving while events are
  // pumped during the search, therefore reads nothing again.
  if (found == entries_.end() || found->second.loaded || !tree_) return;
  found->second.loaded = true;
  // This is a copy, because a rebuild during listedChildren may destroy the Entry this iterator
  // points to.
  const TreeObject parent = found->second.object;
  std::vector<TreeObject> listed = listedChildren(parent);
  if (!entries_.count(item)) return;  // the view was rebuilt while the children were read
  QList<QTreeWidgetItem*> children;
  for (const TreeObject& child : listed) children.append(makeItem(child));
  item->addChildren(children);
  // An item found to have no listed children loses its arrow.
  if (children.isEmpty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

// The search runs in the store's own time; the window goes on meanwhile, as it does while
// the run's search is outstanding.
std::vector<DirectoryObject> NWBrowse::searchWaiting(const std::string& base,
                                                     const std::vector<std::string>& classes) {
  struct Outcome {
    bool done = false;
    std::vector<DirectoryObject> found;
    std::exception_ptr failure;
  };
  auto outcome = std::make_shared<Outcome>();
  // The store's callback does not write outcome itself. It posts that write through this
  // component's channel, and the loop below pumps events until the posted work has set done.
  tree_->store().search(
      base, SearchScope::Subtree, classes,
      [outcome, channel = channel()](std::vector<DirectoryObject> found, std::exception_ptr failure) {
        channel->post([outcome, found = std::move(found), failure]() mutable {
          outcome->found = std::move(found);
          outcome->failure = failure;
          outcome->done = true;
        });
      });
  while (!outcome->done) framework::processEventsWaiting();
  // A failed search is rethrown here, so open's caller gets the failure instead of a child list.
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  return std::move(outcome->found);
}

std::vector<TreeObject> NWBrowse::listedChildren(const TreeObject& parent) {
  std::vector<TreeObject> all = tree_->children(parent);
  // Without filters every child is listed and no search is made.
  if (filter_.empty()) return all;
  auto listed = [this](const TreeObject& object) {
    return std::find(filter_.begin(), filter_.end(), foldCase(object.className)) != filter_.end();
  };
  // A container of another class stays when listed entries lie below it, so that a tree
  // rooted in dc=... containers can be browsed down to its units. One search finds them.
  std::vector<std::pair<DistinguishedName, std::size_t>> candidates;
  // Candidates are non-leaf children outside the filter whose DN parses. A child whose DN does not
  // parse can stay only by its own class.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!listed(all[i]) && !isLeafClass(all[i].className))
      if (std::optional<DistinguishedName> dn = DistinguishedName::parse(all[i].dn))
        candidates.emplace_back(std::move(*dn), i);
  std::vector<bool> holds(all.size(), false);
  if (!candidates.empty()) {
    std::vector<std::string> classes;
    for (const std::string& name : filterNames_)
      for (std::string& objectClass : objectClassesFor(name)) classes.push_back(std::move(objectClass));
    // One subtree search from the parent covers every object class the filter names. A found
    // object marks each candidate it lies strictly below. For example, ou=a,dc=sub,dc=x is longer
    // than candidate dc=sub,dc=x and ends with it, so dc=sub stays. Finding dc=sub,dc=x itself
    // does not count.
    for (const DirectoryObject& found : searchWaiting(parent.dn, classes)) {
      std::optional<DistinguishedName> dn = DistinguishedName::parse(found.dn);
      if (!dn) continue;
      for (const auto& [candidate, index] : candidates)
        if (!holds[index] && dn->size() > candidate.size() && dn->endsWith(candidate)) holds[index] = true;
    }
  }
  std::vector<TreeObject> out;
  // The order given by tree_->children is kept.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (listed(all[i]) || holds[i]) out.push_back(std::move(all[i]));
  return out;
}

void NWBrowse::clicked(QTreeWidgetItem* item) {
  const auto found = entries_.find(item);
  if (found == entries_.end()) return;
  // The name is copied before setExpanded, which runs open and may rebuild the map this iterator
  // belongs to.
  const std::string fullName = found->second.object.fullName;
  // In mode 1 a single click also opens an item, unless the item is already known to have no
  // children.
  if (expandMode_ == 1 && item->childIndicatorPolicy() != QTreeWidgetItem::DontShowIndicator)
    item->setExpanded(true);
  fireEvent(member::nwbrowse::OnEntryClicked, {DispatchPtr(std::make_shared<NetworkName>(fullName))});
}

const char* registerBrowseView() {
  // A class already registered under the identifier is kept; the identifier is returned either
  // way.
  Registry::instance().registerClassIfAbsent(classid::NWBrowse, [] { return std::make_shared<NWBrowse>(); });
  return classid::NWBrowse;
}

}  // namespace nwclient
