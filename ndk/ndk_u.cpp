/*
 * Implements the hidden directory form. At creation it picks the tree to work in. It runs each
 * directory search as a blocking call over the NWDir control's asynchronous search, and it reads
 * object classes and attributes and sets file owners through the NWDir and NWVolAdm controls.
 * SearchObjects and NWDir1SearchCompleted share FSearching and FResultList: the first sets them
 * and pumps events until the handler fills the list and clears the flag. NWDir1's FullName is its
 * current position, so the methods that set it change what ComputeTreeRoot later reads.
 */
#include "ndk/ndk_u.h"

#include "framework/EventPump.h"
#include "framework/Finally.h"
#include "framework/HandlerGuard.h"
#include "ndk/treeSelect_u.h"
#include "nwclient/NameForms.h"
#include "nwclient/Text.h"
#include "resources/ClassIcons.h"

#include <array>
#include <cstring>
#include <memory>

using nwclient::asciiUpper;
using nwclient::Variant;

TNDK* NDK = nullptr;

TNDK::TNDK(QWidget* owner) : QWidget(owner, Qt::Window) {
  QStringList pictures;
  for (int index = 0; index < nwclient::kClassImageCount; ++index) pictures << resources::classIcon(index);
  ImageList = new framework::ImageList(this, QSize(16, 16), pictures);
  setupUi(this);
  NWDir1->OnSearchCompleted = [this](QObject* sender, const Variant& results) {
    NWDir1SearchCompleted(sender, results);
  };
  framework::guarded([this] { FormCreate(this); });
}

void TNDK::FormCreate(QObject*) {
  FTreeRoot.clear();
  FSearchScope = 2;
  std::string tree;
  const std::int32_t n = NWSess1->ConnectedTrees().Count();
  // A single attached tree is taken without asking the operator.
  if (n <= 1) {
    tree = INWNetworkName(NWSess1->ConnectedTrees().Item(Variant(0))).FullName();
  } else {
    auto TreeSelect = std::make_unique<TTreeSelect>(this);
    const std::int32_t m = NWSess1->ConnectedTrees().Count();
    for (std::int32_t i = 0; i < m; ++i)
      TreeSelect->ComboBox1->addItem(
          QString::fromStdString(INWNetworkName(NWSess1->ConnectedTrees().Item(Variant(i))).FullName()));
    TreeSelect->ComboBox1->setEditText(TreeSelect->ComboBox1->itemText(0));
    TreeSelect->exec();  // its result is not looked at: the close box counts as OK
    // The combo box text is taken as it stands, so a typed name that matches no attached tree
    // still becomes the tree.
    tree = TreeSelect->ComboBox1->currentText().toStdString();
  }
  NWDir1->SetFullName(tree);
  // Both the control's position and FTreeRoot become the chosen tree, so TreeRoot computes nothing
  // later unless the name is empty.
  FTreeRoot = tree;
}

std::string TNDK::TreeRoot() {
  if (FTreeRoot.empty()) ComputeTreeRoot();
  return FTreeRoot;
}

// Keeps FullName up to its third backslash, so "\\TREE\ORG\OU" gives "\\TREE". A name with fewer
// than three backslashes is kept whole.
void TNDK::ComputeTreeRoot() {
  const std::string s = NWDir1->FullName();
  std::string result;
  int backslashes = 0;
  for (char c : s) {
    if (c == '\\') ++backslashes;
    if (backslashes < 3) result += c;
  }
  FTreeRoot = result;
}

// The scope goes to StartSearch as given: 2 for a subtree search, 1 otherwise. FormCreate starts
// it at 2.
void TNDK::SetSubtreeSearch(bool subtree) { FSearchScope = subtree ? 2 : 1; }

void TNDK::SearchObjects(const std::string& context, const std::string& text, const std::string& className,
                         TResultList* list) {
  // "[ROOT]" in any letter case, such as "[root]", stands for the tree root.
  const std::string base = asciiUpper(context) == "[ROOT]" ? TreeRoot() : context;
  FResultList = list;
  // The flag is set before StartSearch, so a completion delivered during that call is still
  // accepted.
  FSearching = true;
  try {
    NWDir1->StartSearch(text, className, FSearchScope, base, 0);
  } catch (...) {
    // No completion will come; a stray one must not reach a list its caller frees now.
    FResultList = nullptr;
    throw;
  }
  // Every event is handled as it arrives; while none is pending the loop waits for the
  // next one instead of spinning, so the search itself (and, on a small machine, the
  // directory server) has the processor.
  do {
    // If the completion arrived during StartSearch, the loop still handles the queued events once
    // before it returns.
    if (FSearching)
      framework::processEventsWaiting();
    else
      framework::processPendingEvents();
  } while (FSearching);
}

void TNDK::NWDir1SearchCompleted(QObject*, const Variant& Results) {
  // A completion with no search outstanding belongs to nobody: the list of the last
  // search may be gone already.
  if (!FSearching || !FResultList) return;
  // The flag is cleared on every exit, including a throw while reading the results, so
  // SearchObjects stops waiting even then.
  framework::Finally done([this] { FSearching = false; });
  const nwclient::VariantArray& results = Results.toArray();
  const std::int32_t lo = results.lowerBound();
  const std::int32_t hi = results.upperBound();
  // Bounds 0 and 4 reserve five more entries. When hi is below lo, nothing is reserved.
  if (hi >= lo) FResultList->reserve(FResultList->count() + static_cast<std::size_t>(hi - lo + 1));
  // A 64-bit counter lets the loop end even when hi is the largest 32-bit value.
  for (std::int64_t i = lo; i <= hi; ++i) {
    std::string s = results.at(static_cast<std::int32_t>(i)).toText();
    if (s.empty()) continue;
    std::string dotted = ToDottedName(s);
    // The list key is the dotted form; the record keeps the full name untouched.
    FResultList->add(std::move(dotted), std::make_unique<TNDSObj>(std::move(s)));
  }
}

std::string TNDK::GetObjectClass(const std::string& name) {
  // NWDir1 stays on this object afterwards.
  NWDir1->SetFullName(name);
  INWEntry entry = NWDir1->Entry();
  nwclient::DispatchPtr layout = entry.ClassLayout();
  return LayoutName(layout);
}

void TNDK::SetFilters(const std::string& filter) { NWDir1->SetFilters(filter); }

std::string TNDK::ReadAttribute(const std::string& name, const std::string& attribute) {
  NWDir1->SetFullName(name);
  try {
    INWEntry entry = NWDir1->Entry();
    // Any failure in fetching the entry or reading the field yields an empty string, the same as
    // an empty value. A failure of SetFullName, which is outside the try, still throws.
    const Variant v = entry.ReadFieldValue(attribute, Variant(std::string()), Variant(false));
    return v.toText();
  } catch (...) {
    return {};
  }
}

void TNDK::SetFileOwner(const std::string& path, const std::string& owner) {
  // The path is resolved as a home path first. Its volume root then selects the volume on
  // NWVolAdm1, and the file entry is looked up by the resolved path.
  const std::string resolved = ResolveHomePath(path);
  const std::string root = VolumeRoot(resolved);
  NWVolAdm1->SetFullName(root);
  INWFileEntry entry = NWVolAdm1->FileEntry(resolved);
  entry.SetOwnerName(owner);
}

std::string TNDK::ToDottedName(const std::string& fullName) { return nwclient::toDottedName(fullName); }

int TNDK::ClassImageIndex(const std::string& className) { return nwclient::classImageIndex(className); }

std::string TNDK::ResolveHomePath(const std::string& value) { return nwclient::resolveHomePath(value); }

std::string TNDK::VolumeRoot(const std::string& path) { return nwclient::volumeRoot(path); }
