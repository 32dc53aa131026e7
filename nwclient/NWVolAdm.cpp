#include "nwclient/NWVolAdm.h"

#include "nwclient/Client.h"
#include "nwclient/FullName.h"
#include "nwclient/OwnerChange.h"
#include "nwclient/OwnerId.h"
#include "nwclient/OwnerRules.h"
#include "nwclient/Text.h"
#include "nwclient/UniqueFd.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/limits.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace nwclient {

// The file a FileEntry names: its folder, reached beneath the volume without following a
// link, and its name there. The file itself is never reached through a link: a link gets
// the owner itself and its target never does.
struct NWVolAdm::FileRef {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;  // empty: the folder is the file itself
  bool vanished = false;
  // Its status as its name gave it when the entry was made; none where the file is
  // expected to change anyway and is looked at only through its own descriptor.
  std::optional<FileFacts> facts;
};

namespace {

using FileRef = NWVolAdm::FileRef;

class FileEntry : public Dispatch {
 public:
  FileEntry(std::shared_ptr<NWVolAdm> volumes, const Volume* volume, FileRef file, std::string path)
      : volumes_(std::move(volumes)),
        volume_(volume),
        mode_(volume->config().owner),
        file_(std::move(file)),
        path_(std::move(path)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override {
    if (member == member::fileentry::OwnerName && kind == InvokeKind::PropertyPut && args.size() == 1) {
      setOwnerName(args[0].toText());
      return {};
    }
    throwUnknownMember("NWFileEntry", member, kind);
  }

 private:
  [[noreturn]] void fail(const std::string& owner, int error) const {
    const std::string where = volume_->describePath(path_);
    if (error == EPERM && mode_ == OwnerMode::Uid && geteuid() != 0)
      throw ControlError(
          "Eigentümer können nur als root geändert werden, Halvorn läuft aber als Benutzer " +
          std::to_string(geteuid()) + ". Starten Sie Halvorn als root, oder tragen Sie für das Volume " +
          volume_->config().unc + " owner = \"xattr\" ein. (Erste betroffene Datei: " + where + ")");
    throw ControlError("Eigentümer " + owner + " kann bei " + where +
                       " nicht eingetragen werden: " + Volume::describeError(error) + ".");
  }

  // Only the user owner changes; the group stays. A file that has the owner already is
  // not touched, so its change time and its set-user-ID bit stay as they are. Links,
  // pipes, sockets and devices cannot carry user attributes on "xattr" volumes.
  void setOwnerName(const std::string& owner) {
    if (file_.vanished) return;
    OwnerTarget target{mode_, 0, owner};
    if (mode_ == OwnerMode::Uid) target.uid = volumes_->ownerId(owner);
    const ChangeResult result = setOwner(*file_.folder, file_.name, target, file_.facts);
    volumes_->expectChange(result.decision == FileDecision::Change);
    if (result.outcome == ChangeOutcome::Failed) fail(owner, result.error);
  }

  std::shared_ptr<NWVolAdm> volumes_;
  const Volume* volume_;
  OwnerMode mode_;
  FileRef file_;
  std::string path_;
};

}  // namespace

Variant NWVolAdm::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  if (member == member::nwvoladm::FullName && kind == InvokeKind::PropertyPut && args.size() == 1) {
    setFullName(args[0].toText());
    return {};
  }
  if (member == member::nwvoladm::FileEntry && kind == InvokeKind::Method && args.size() == 1)
    return fileEntry(args[0].toText());
  throwUnknownMember("NWVolAdm", member, kind);
}

void NWVolAdm::setFullName(const std::string& root) {
  if (volume_ && root == volumeText_) return;  // the walk names the same volume for every file
  std::optional<UncPath> path = UncPath::parse(root);
  Volume* volume = path && path->components.empty() ? client_->volume(path->server, path->volume) : nullptr;
  if (!volume)
    throw ControlError("Volume nicht gefunden: " + root +
                       " (die Client-Konfiguration nennt kein solches [[volume]])");
  if (volume != volume_) {
    cursor_ = std::make_unique<FolderCursor>(*volume);
    folder_.reset();
    folderText_.clear();
  }
  volume_ = volume;
  volumeText_ = root;
}

DispatchPtr NWVolAdm::fileEntry(const std::string& text) {
  if (!volume_) throw ControlError("NWVolAdm: kein Volume gewählt.");
  FileRef file;
  // The next file of the folder opened last: its name follows that folder's path.
  const std::string_view name = std::string_view(text).substr(std::min(text.size(), folderText_.size()));
  if (folder_ && !name.empty() && text.compare(0, folderText_.size(), folderText_) == 0 &&
      name.find_first_of("\\/") == std::string_view::npos && name != "." && name != "..") {
    file.name = unmapBackslashes(name);
    file.folder = folder_;
    return entryFor(std::move(file), text);
  }

  const auto names = UncPath::volumeOf(text);
  if (!names || !equalsIgnoringCase(names->first, volume_->config().server) ||
      !equalsIgnoringCase(names->second, volume_->config().volume))
    throw ControlError(text + " liegt nicht auf dem Volume " + volume_->config().unc + ".");
  // The file's name is the last component; separators at the end name the folder itself.
  const std::string_view below = UncPath::below(text);
  std::string_view trimmed = below;
  while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
  const std::size_t cut = trimmed.find_last_of("\\/");
  const std::string_view last = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
  int error = 0;
  if (last.empty() || last == "." || last == "..") {
    // The volume's folder, or a folder named with "." or "..": resolved from the volume's
    // folder, beneath it.
    std::optional<UncPath> path = UncPath::parse(text);
    auto itself = std::make_shared<OpenFolder>();
    itself->fd =
        volume_->open(path ? path->components : std::vector<std::string>{}, O_PATH | O_NOFOLLOW, error);
    if (!itself->fd)
      throw ControlError(volume_->describePath(text) + ": " + Volume::describeError(error) + ".");
    if (!describeFolder(*itself))
      throw ControlError(volume_->describePath(text) + ": " + Volume::describeError(errno) + ".");
    file.folder = std::move(itself);
    return entryFor(std::move(file), text);
  }
  file.name = unmapBackslashes(last);
  // Files come folder by folder, as a physical walk holds them: the folder stays open, and
  // the next one is reached from it.
  folder_.reset();
  folderText_.clear();
  const std::string_view folderPath =
      cut == std::string_view::npos ? std::string_view() : trimmed.substr(0, cut);
  std::shared_ptr<const OpenFolder> folder = cursor_->moveTo(folderPath, error);
  if (!folder && error == EINVAL) {
    // "." or ".." on the way: resolved from the volume's folder, beneath it.
    std::optional<UncPath> path = UncPath::parse(text);
    std::vector<std::string> components = path ? path->components : std::vector<std::string>{};
    if (!components.empty()) components.pop_back();
    auto beneath = std::make_shared<OpenFolder>();
    beneath->fd = volume_->open(components, O_PATH | O_DIRECTORY, error);
    if (beneath->fd && describeFolder(*beneath))
      folder = std::move(beneath);
    else if (beneath->fd)
      error = errno;
  }
  if (!folder) {
    if (error == ENOENT) {
      file.vanished = true;
      return entryFor(std::move(file), text);
    }
    throw ControlError(volume_->describePath(text) + ": " + Volume::describeError(error) + ".");
  }
  folder_ = folder;
  // The text up to the file's name: the next file of this folder follows it.
  const std::size_t folderEnd = text.size() - below.size() + (cut == std::string_view::npos ? 0 : cut + 1);
  folderText_ = text.substr(0, folderEnd);
  file.folder = std::move(folder);
  return entryFor(std::move(file), text);
}

// Where the files met last needed a new owner, the next one most likely does too: it is
// then looked at only through its own descriptor, which its change needs anyway. Otherwise
// its status by name is enough to leave it alone.
DispatchPtr NWVolAdm::entryFor(FileRef file, const std::string& text) {
  if (!file.vanished && (!expectChange_ || file.name.empty())) {
    FileFacts facts;
    if (readFacts(file.folder->fd.get(), file.name.c_str(), facts))
      file.facts = facts;
    else if (errno == ENOENT)
      file.vanished = true;
    else
      throw ControlError(volume_->describePath(text) + ": " + Volume::describeError(errno) + ".");
  }
  return std::make_shared<FileEntry>(std::static_pointer_cast<NWVolAdm>(shared_from_this()), volume_,
                                     std::move(file), text);
}

uid_t NWVolAdm::ownerId(const std::string& fullName) {
  if (lastOwner_ && fullName == lastOwner_->first) return lastOwner_->second;
  const uid_t uid = lookUpOwnerId(fullName);
  lastOwner_ = std::make_pair(fullName, uid);
  return uid;
}

uid_t NWVolAdm::lookUpOwnerId(const std::string& fullName) {
  const std::string key = foldCase(fullName);
  if (const auto known = ownerIds_.find(key); known != ownerIds_.end()) return known->second;
  std::optional<std::pair<Tree*, TreeObject>> user = client_->resolve(fullName);
  if (!user || user->second.isRoot()) throw ControlError("Benutzer nicht gefunden: " + fullName);
  auto& [tree, object] = *user;
  DirectoryStore& store = tree->store();
  std::vector<std::string> loginNames;
  for (const std::string& attribute : tree->config().loginAttributes)
    for (std::string& value : store.values(object.dn, attribute)) loginNames.push_back(std::move(value));
  loginNames.push_back(FullName::parse(fullName)->components.back());
  const OwnerId id = nwclient::lookUpOwnerId(
      tree->config(), fullName, store.values(object.dn, tree->config().uidAttribute), loginNames);
  if (id.kind != OwnerId::Found) throw ControlError(id.problem);
  ownerIds_.emplace(key, id.uid);
  return id.uid;
}

}  // namespace nwclient
