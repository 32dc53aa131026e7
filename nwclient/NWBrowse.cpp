/*
 * Shows a tree of directory objects, starting at the position of a bound NWDir control. Setting
 * DirectorySource copies that control's client, tree, position and class filter, and rebuild then
 * refills the view. makeItem builds the items, and an item's children are read only when it is
 * first expanded, through open and the filtering done in listedChildren. ExpandMode chooses the
 * layout: 0 shows the base object collapsed, 1 shows it expanded and also expands containers on
 * click, and 2 lists the base's children as top-level items. rebuild does nothing until
 * createWindow has made the view.
 */
#include "nwclient/NWBrowse.h"

#include "framework/HandlerGuard.h"
#include "nwclient/ClassNames.h"
#include "nwclient/DistinguishedName.h"
#include "nwclient/NWDir.h"
#include "nwclient/NetworkName.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"

#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>
#include <algorithm>

namespace nwclient {
namespace {

// Item data slots start at Qt::UserRole. kLoaded marks an item whose children have already been
// read, so that open reads them once per item.
enum Role { kFullName = Qt::UserRole, kDn, kClass, kLoaded };

// Classes whose objects hold no others: never shown with an arrow.
bool isLeafClass(const std::string& className) {
  // Matching ignores case, so a class "user" counts as a leaf too.
  for (const char* leaf : {"User", "Group", "Organizational Role", "Volume", "Template"})
    if (equalsIgnoringCase(className, leaf)) return true;
  return false;
}

// Classes missing from the table get object.png, and "Root" and "Top" share top.png; the
// comparison ignores case.
QString iconFor(const std::string& className) {
  struct Icon {
    const char* className;
    const char* file;
  };
  static constexpr Icon icons[] = {
      {"User", "user"},     {"Organizational Unit", "unit"}, {"Group", "group"},
      {"Organization", "organization"}, {"Organizational Role", "role"},
      {"Root", "top"},      {"Top", "top"},  {"Tree", "tree"}, {"Template", "template"},
      {"Volume", "volume"},
  };
  for (const Icon& icon : icons)
    if (equalsIgnoringCase(className, icon.className))
      return QStringLiteral(":/classes/%1.png").arg(QLatin1String(icon.file));
  return QStringLiteral(":/classes/object.png");
}

// Leaf first, as the operator reads names: jdoe.Unit.Org; the tree root is its tree name.
QString dottedName(const std::string& fullName) {
  // A name that does not parse is shown exactly as given.
  std::optional<FullName> name = FullName::parse(fullName);
  if (!name) return QString::fromStdString(fullName);
  // A name with no components is the tree's root and is shown by its tree name.
  if (name->components.empty()) return QString::fromStdString(name->tree);
  std::string out;
  // Walking the components backwards turns Org, Unit, jdoe into "jdoe.Unit.Org".
  for (auto part = name->components.rbegin(); part != name->components.rend(); ++part) {
    if (!out.empty()) out += '.';
    out += *part;
  }
  return QString::fromStdString(out);
}

}  // namespace

QWidget* NWBrowse::createWindow(QWidget* parent) {
  // Later calls return the existing view and ignore the parent they are given.
  if (view_) return view_;
  view_ = new QTreeWidget(parent);
  view_->setHeaderHidden(true);
  view_->setUniformRowHeights(true);
  view_->setIconSize(QSize(16, 16));
  view_->setRootIsDecorated(true);
  // Expanding an item is what loads its children, so any path that expands an item also reads the
  // directory.
  QObject::connect(view_, &QTreeWidget::itemExpanded, view_, [this](QTreeWidgetItem* item) {
    framework::guarded([&] { open(item); });
  });
  QObject::connect(view_, &QTreeWidget::itemClicked, view_,
                   [this](QTreeWidgetItem* item, int) { framework::guarded([&] { clicked(item); }); });
  return view_;
}

Variant NWBrowse::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  // A put needs exactly one argument; any other count falls through to throwUnknownMember.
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
  // ExpandMode can be read back, but DirectorySource can only be written here.
  if (kind == InvokeKind::PropertyGet && member == member::nwbrowse::ExpandMode) return expandMode_;
  throwUnknownMember("NWBrowse", member, kind);
}

void NWBrowse::setDirectorySource(const DispatchPtr& source) {
  // Only an NWDir is accepted, and it must have a position before anything is copied, so a failed
  // set keeps the previous source.
  auto* directory = dynamic_cast<NWDir*>(source.get());
  if (!directory) throw ControlError("NWBrowse: DirectorySource muss ein NWDir-Steuerelement sein.");
  if (!directory->position()) throw ControlError("NWBrowse: das NWDir-Steuerelement steht auf keinem Objekt.");
  client_ = directory->client();
  tree_ = directory->tree();
  base_ = directory->position();
  // The filter is replaced, not merged. filter_ holds case-folded names for comparison, while
  // filterNames_ keeps the spelling passed to objectClassesFor. For example, "User,,Group" gives
  // two entries, because the empty piece is skipped.
  filter_.clear();
  filterNames_.clear();
  for (const std::string& name : split(directory->filters(), ','))
    if (!name.empty()) {
      filterNames_.push_back(name);
      filter_.push_back(foldCase(name));
    }
  rebuild();
}

void NWBrowse::setExpandMode(std::int32_t mode) {
  // The range is checked first. Setting the current mode again returns without a rebuild, so
  // expanded items stay as they are.
  if (mode < 0 || mode > 2)
    throw ControlError("NWBrowse: ExpandMode " + std::to_string(mode) + " gibt es nicht (0, 1 oder 2).");
  if (mode == expandMode_) return;
  expandMode_ = mode;
  // Without a base, the mode is only stored and takes effect at the next setDirectorySource.
  if (base_) rebuild();
}

void NWBrowse::rebuild() {
  if (!view_ || !base_) return;
  view_->clear();
  // Mode 2 leaves out the base item itself. Its children are read at once, and their own children
  // later, when they are expanded.
  if (expandMode_ == 2) {
    for (const TreeObject& child : listedChildren(*base_)) view_->addTopLevelItem(makeItem(child));
    return;
  }
  QTreeWidgetItem* top = makeItem(*base_);
  view_->addTopLevelItem(top);
  if (expandMode_ == 1) top->setExpanded(true);  // reads the children through open()
}

// The full name, DN and class are stored on the item so that open can rebuild the TreeObject
// later. Non-leaf items show an arrow before their children are known.
QTreeWidgetItem* NWBrowse::makeItem(const TreeObject& object) const {
  auto* item = new QTreeWidgetItem;
  item->setText(0, dottedName(object.fullName));
  item->setIcon(0, QIcon(iconFor(object.className)));
  item->setData(0, kFullName, QString::fromStdString(object.fullName));
  item->setToolTip(0, QString::fromStdString(object.fullName));
  item->setData(0, kDn, QString::fromStdString(object.dn));
  item->setData(0, kClass, QString::fromStdString(object.className));
  item->setChildIndicatorPolicy(isLeafClass(object.className)
                                    ? QTreeWidgetItem::DontShowIndicator
                                    : QTreeWidgetItem::ShowIndicator);
  return item;
}

void NWBrowse::open(QTreeWidgetItem* item) {
  // kLoaded is set before the read, so expanding the item again never adds its children twice.
  if (!item || item->data(0, kLoaded).toBool() || !tree_) return;
  item->setData(0, kLoaded, true);
  const TreeObject parent{item->data(0, kDn).toString().toStdString(),
                          item->data(0, kFullName).toString().toStdString(),
                          item->data(0, kClass).toString().toStdString()};
  QList<QTreeWidgetItem*> children;
  for (const TreeObject& child : listedChildren(parent)) children.append(makeItem(child));
  item->addChildren(children);
  // A container found to be empty loses its arrow after the first look.
  if (children.isEmpty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

std::vector<TreeObject> NWBrowse::listedChildren(const TreeObject& parent) const {
  // Without a filter, every child is returned unchanged.
  std::vector<TreeObject> all = tree_->children(parent);
  if (filter_.empty()) return all;
  auto listed = [this](const TreeObject& object) {
    return std::find(filter_.begin(), filter_.end(), foldCase(object.className)) != filter_.end();
  };
  // A container of another class stays when listed entries lie below it, so that a tree
  // rooted in dc=... containers can be browsed down to its units. One search finds them.
  std::vector<std::pair<DistinguishedName, std::size_t>> candidates;
  // The candidates are unlisted, non-leaf children with a DN that parses, each stored with its
  // index in all.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!listed(all[i]) && !isLeafClass(all[i].className))
      if (std::optional<DistinguishedName> dn = DistinguishedName::parse(all[i].dn))
        candidates.emplace_back(std::move(*dn), i);
  std::vector<bool> holds(all.size(), false);
  if (!candidates.empty()) {
    // The search asks for the object classes of every filter name, taken from the original
    // spellings.
    std::vector<std::string> classes;
    for (const std::string& name : filterNames_)
      for (std::string& objectClass : objectClassesFor(name)) classes.push_back(std::move(objectClass));
    // A single synchronous subtree search under the parent covers all candidates, and it is
    // skipped when there are none.
    for (const DirectoryObject& found :
         tree_->store().searchNow(parent.dn, SearchScope::Subtree, classes)) {
      std::optional<DistinguishedName> dn = DistinguishedName::parse(found.dn);
      if (!dn) continue;
      // A found DN that is strictly longer than a candidate's and ends with it lies below that
      // candidate. For example, ou=Sales,dc=corp lies below dc=corp. The size check keeps the
      // candidate itself from counting.
      for (const auto& [candidate, index] : candidates)
        if (!holds[index] && dn->size() > candidate.size() && dn->endsWith(candidate))
          holds[index] = true;
    }
  }
  std::vector<TreeObject> out;
  // Children keep their original order; they are moved out because all is discarded afterwards.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (listed(all[i]) || holds[i]) out.push_back(std::move(all[i]));
  return out;
}

void NWBrowse::clicked(QTreeWidgetItem* item) {
  if (!item) return;
  // In mode 1, clicking a container also expands it and so loads its children. Leaves and emptied
  // containers have DontShowIndicator and stay as they are.
  if (expandMode_ == 1 && item->childIndicatorPolicy() != QTreeWidgetItem::DontShowIndicator)
    item->setExpanded(true);
  // The event argument is a new NetworkName holding the item's full name.
  fireEvent(member::nwbrowse::OnEntryClicked,
            {DispatchPtr(std::make_shared<NetworkName>(item->data(0, kFullName).toString().toStdString()))});
}

}  // namespace nwclient
