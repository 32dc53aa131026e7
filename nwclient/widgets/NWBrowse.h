#pragma once

#include "nwclient/Tree.h"
#include "nwclient/automation/Component.h"

#include <QPointer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nwclient {

class Client;
class NWDir;

// A tree view of directory objects, fed by an NWDir control: it shows that control's tree
// from the control's position at the moment DirectorySource is set, limited to the
// control's Filters. Children are read when an entry is opened. Listing never moves the
// NWDir control's own position.
//
// ExpandMode:
//   0  the position is the one top entry, closed; entries open with their arrow or a
//      double-click.
//   1  the position is the top entry, shown open; a single click opens an entry as well.
//   2  the entries below the position are the top level (the position itself is not
//      shown); entries open with their arrow or a double-click.
//
// Every click on an entry fires OnEntryClicked with a NetworkName of the entry's full name.
class NWBrowse : public Component {
 public:
  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override;
  QWidget* createWindow(QWidget* parent) override;

 private:
  void setDirectorySource(const DispatchPtr& source);
  void setExpandMode(std::int32_t mode);
  void rebuild();
  QTreeWidgetItem* makeItem(const TreeObject& object);
  void open(QTreeWidgetItem* item);
  std::vector<TreeObject> listedChildren(const TreeObject& parent);
  std::vector<DirectoryObject> searchWaiting(const std::string& base,
                                             const std::vector<std::string>& classes);
  void clicked(QTreeWidgetItem* item);

  // What each item of the view shows, kept as the directory gave it.
  struct Entry {
    TreeObject object;
    bool loaded;  // its children have been read
  };

  QPointer<QTreeWidget> view_;
  std::shared_ptr<Client> client_;  // keeps the tree alive while the view shows it
  Tree* tree_ = nullptr;
  std::optional<TreeObject> base_;
  std::vector<std::string> filterNames_;  // as the control's Filters gave them
  std::vector<std::string> filter_;       // folded; empty lists every class
  std::int32_t expandMode_ = 0;
  std::unordered_map<const QTreeWidgetItem*, Entry> entries_;
};

// Registers the browse view under NWBrowse's class identifier, unless something is
// registered there already (a test's fake), and returns the identifier: what a host creates.
const char* registerBrowseView();

}  // namespace nwclient
