#include "ndk/ndk_u.h"

#include "framework/EventPump.h"
#include "framework/Finally.h"
#include "framework/HandlerGuard.h"
#include "framework/Text.h"
#include "ndk/treeSelect_u.h"
#include "nwclient/PathParse.h"

#include <array>
#include <cstring>
#include <memory>

using framework::UpperCase;
using nwclient::Variant;

TNDK* NDK = nullptr;


TNDK::TNDK(QWidget* owner) : QWidget(owner, Qt::Window) {
  ImageList = new framework::ImageList(
      this, QSize(16, 16),
      {":/classes/object.png", ":/classes/user.png", ":/classes/unit.png", ":/classes/group.png",
       ":/classes/organization.png", ":/classes/role.png", ":/classes/top.png", ":/classes/tree.png",
       ":/classes/template.png", ":/classes/volume.png"});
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
  if (n <= 1) {
    tree = INWNetworkName(NWSess1->ConnectedTrees().Item(Variant(0))).FullName();
  } else {
    auto TreeSelect = std::make_unique<TTreeSelect>(this);
    const std::int32_t m = NWSess1->ConnectedTrees().Count();
    for (std::int32_t i = 0; i < m; ++i)
      TreeSelect->ComboBox1->addItem(QString::fromStdString(
          INWNetworkName(NWSess1->ConnectedTrees().Item(Variant(i))).FullName()));
    TreeSelect->ComboBox1->setEditText(TreeSelect->ComboBox1->itemText(0));
    TreeSelect->exec();  // its result is not looked at: the close box counts as OK
    tree = TreeSelect->ComboBox1->currentText().toStdString();
  }
  NWDir1->SetFullName(tree);
  FTreeRoot = tree;
}

std::string TNDK::TreeRoot() {
  if (FTreeRoot.empty()) ComputeTreeRoot();
  return FTreeRoot;
}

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

void TNDK::SetSubtreeSearch(bool subtree) { FSearchScope = subtree ? 2 : 1; }

void TNDK::SearchObjects(const std::string& context, const std::string& text,
                         const std::string& className, TResultList* list) {
  const std::string base = UpperCase(context) == "[ROOT]" ? TreeRoot() : context;
  FResultList = list;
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
    if (FSearching) framework::processEventsWaiting();
    else framework::processPendingEvents();
  } while (FSearching);
}

void TNDK::NWDir1SearchCompleted(QObject*, const Variant& Results) {
  // A completion with no search outstanding belongs to nobody: the list of the last
  // search may be gone already.
  if (!FSearching || !FResultList) return;
  framework::Finally done([this] { FSearching = false; });
  const nwclient::VariantArray& results = Results.toArray();
  const std::int32_t lo = results.lowerBound();
  const std::int32_t hi = results.upperBound();
  for (std::int64_t i = lo; i <= hi; ++i) {
    const std::string s = results.at(static_cast<std::int32_t>(i)).toText();
    if (s.empty()) continue;
    auto record = std::make_unique<TNDSObj>(s);
    FResultList->add(ToDottedName(s), std::move(record));
  }
}

std::string TNDK::GetObjectClass(const std::string& name) {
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
    const Variant v = entry.ReadFieldValue(attribute, Variant(std::string()), Variant(false));
    return v.toText();
  } catch (...) {
    return {};
  }
}

void TNDK::SetFileOwner(const std::string& path, const std::string& owner) {
  const std::string resolved = ResolveHomePath(path);
  const std::string root = VolumeRoot(resolved);
  NWVolAdm1->SetFullName(root);
  INWFileEntry entry = NWVolAdm1->FileEntry(resolved);
  entry.SetOwnerName(owner);
}

std::string TNDK::ToDottedName(const std::string& fullName) {
  std::string result;
  if (fullName.empty()) return result;
  if (fullName.find('.') != std::string::npos) return fullName;
  std::string work = fullName;
  if (const auto pair = work.find("\\\\"); pair != std::string::npos) work.erase(0, pair + 2);
  if (const auto first = work.find('\\'); first != std::string::npos) work.erase(0, first + 1);
  work += '\\';
  for (std::size_t at; (at = work.find('\\')) != std::string::npos;) {
    result = "." + work.substr(0, at) + result;
    work.erase(0, at + 1);
  }
  if (!result.empty() && result.front() == '.') result.erase(0, 1);
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

int TNDK::ClassImageIndex(const std::string& className) {
  struct Row {
    const char* name;  // upper case already
    int index;
  };
  static constexpr std::array<Row, 10> rows{{{"USER", 1},
                                              {"ORGANIZATIONAL UNIT", 2},
                                              {"GROUP", 3},
                                              {"ORGANIZATION", 4},
                                              {"ORGANIZATIONAL ROLE", 5},
                                              {"ROOT", 6},
                                              {"TOP", 6},
                                              {"TREE", 7},
                                              {"TEMPLATE", 8},
                                              {"VOLUME", 9}}};
  const std::string upper = UpperCase(className);
  for (const Row& row : rows)
    if (upper == row.name) return row.index;
  return 0;
}

std::string TNDK::ResolveHomePath(const std::string& value) {
  if (value.rfind("\\\\", 0) == 0) return value;
  // Blanks at the ends and around the separating comma are layout; every other blank is
  // part of a name ("home\Anna Schmidt").
  std::string s = value;
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (const auto comma = s.find(','); comma != std::string::npos) {
    std::size_t after = comma + 1;
    while (after < s.size() && s[after] == ' ') ++after;
    std::size_t before = comma;
    while (before > 0 && s[before - 1] == ' ') --before;
    s.replace(before, after - before, ",");
  }
  for (char& c : s)
    if (c == '/') c = '\\';
  if (const auto at = s.find(",\\"); at != std::string::npos) s.erase(at + 1, 1);
  const auto comma = s.find(',');
  if (comma == std::string::npos) return {};  // no volume, no path: nothing to resolve
  s[comma] = ':';
  s.erase(0, std::min<std::size_t>(6, s.size()));
  if (const auto first = s.find('\\'); first != std::string::npos) s.erase(0, first + 1);
  for (;;) {
    const auto backslash = s.find('\\');
    const auto colon = s.find(':');
    if (backslash == std::string::npos || colon == std::string::npos || colon < backslash) break;
    s.erase(0, backslash + 1);
  }

  std::array<char, nwclient::kParseBufferSize> server{};
  std::array<char, nwclient::kParseBufferSize> volume{};
  std::array<char, nwclient::kParseBufferSize> directory{};
  std::uint32_t connection = 0;
  if (nwclient::NWParsePath(s.c_str(), server.data(), &connection, volume.data(),
                            directory.data()) != 0)
    return {};
  auto text = [](const std::array<char, nwclient::kParseBufferSize>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  };
  s = "\\\\" + text(server) + "\\" + text(volume) + "\\" + text(directory);

  // The volume object's name is the server's, a separator and the volume's: cut the server
  // off and turn the separator into the share's backslash.
  s.erase(0, 2);
  const auto first = s.find('\\');
  if (first == std::string::npos) return {};
  const std::size_t p = first + 1;
  s.erase(0, p);
  if (s.size() < p) return {};
  s[p - 1] = '\\';
  return "\\\\" + s;
}

// A "/" separates like a "\\" in a UNC path, as everywhere else the path is taken apart.
std::string TNDK::VolumeRoot(const std::string& path) {
  int separators = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    if ((path[i] == '\\' || path[i] == '/') && ++separators == 4) return path.substr(0, i);
  return path;
}
