#include "nwclient/NWVolAdm.h"

#include "nwclient/Client.h"
#include "nwclient/FullName.h"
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

  const char* at() const { return name.empty() ? "" : name.c_str(); }
  int flags() const { return AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0); }
};

namespace {

using FileRef = NWVolAdm::FileRef;

constexpr const char* kOwnerAttribute = "user.nwclient.owner";
constexpr unsigned kFactsMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_MNT_ID;

bool factsOf(int directory, const char* name, int flags, FileFacts& facts) {
  struct statx status {};
  if (statx(directory, name, flags, kFactsMask, &status) != 0) return false;
  facts = FileFacts{status.stx_mode, status.stx_nlink, status.stx_uid, status.stx_mnt_id};
  return true;
}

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
      const std::string owner = args[0].toText();
      if (mode_ == OwnerMode::Uid)
        setUid(owner);
      else
        setAttribute(owner);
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

  // The file itself, opened without following it; what is decided on it and what is
  // changed then concern this very file, whatever happens to its name meanwhile.
  UniqueFd openItself(const std::string& owner) const {
    UniqueFd file(file_.name.empty()
                      ? fcntl(file_.folder->fd.get(), F_DUPFD_CLOEXEC, 0)
                      : openat(file_.folder->fd.get(), file_.at(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file && errno != ENOENT) fail(owner, errno);
    return file;
  }

  // Only the user owner changes; the group stays. A file that has the owner already is
  // not touched, so its change time and its set-user-ID bit stay as they are.
  void setUid(const std::string& owner) {
    if (file_.vanished) return;
    const uid_t uid = volumes_->ownerId(owner);
    const std::uint64_t mount = file_.folder->mountId;
    if (file_.facts && leavesUnchanged(decideUidOwner(*file_.facts, uid, mount))) {
      volumes_->expectChange(false);
      return;
    }
    volumes_->expectChange(true);
    if (file_.facts && file_.folder->onlyRootWrites && !file_.name.empty()) {
      // Nobody but root can put another file under this name in the meantime.
      if (fchownat(file_.folder->fd.get(), file_.at(), uid, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) !=
              0 &&
          errno != ENOENT)
        fail(owner, errno);
      return;
    }
    const UniqueFd file = openItself(owner);
    if (!file) return;  // gone since it was listed
    FileFacts facts;
    if (!factsOf(file.get(), "", AT_EMPTY_PATH, facts)) fail(owner, errno);
    const FileDecision decision = decideUidOwner(facts, uid, mount);
    volumes_->expectChange(decision == FileDecision::Change);
    if (leavesUnchanged(decision)) return;
    if (fchownat(file.get(), "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0) fail(owner, errno);
  }

  // Links, pipes, sockets and devices cannot carry user attributes; a link's target is
  // never touched, so such files keep no owner on these volumes.
  void setAttribute(const std::string& owner) {
    if (file_.vanished) return;
    const std::uint64_t mount = file_.folder->mountId;
    if (file_.facts && leavesUnchanged(decideAttributeOwner(*file_.facts, std::nullopt, owner, mount)))
      return;
    const UniqueFd file = openItself(owner);
    if (!file) return;
    FileFacts facts;
    if (!factsOf(file.get(), "", AT_EMPTY_PATH, facts)) fail(owner, errno);
    if (leavesUnchanged(decideAttributeOwner(facts, std::nullopt, owner, mount))) return;
    // An O_PATH descriptor takes no attribute calls; its /proc entry reaches the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    thread_local std::vector<char> value(XATTR_SIZE_MAX);
    const ssize_t size = getxattr(self.c_str(), kOwnerAttribute, value.data(), value.size());
    if (size < 0 && errno != ENODATA) fail(owner, errno);
    const std::string_view current(value.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
    if (leavesUnchanged(decideAttributeOwner(facts, current, owner, mount))) return;
    if (setxattr(self.c_str(), kOwnerAttribute, owner.data(), owner.size(), 0) != 0) fail(owner, errno);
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
    if (factsOf(file.folder->fd.get(), file.at(), file.flags(), facts))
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
  std::optional<uid_t> uid;
  for (const std::string& value : tree->store().values(object.dn, tree->config().uidAttribute)) {
    unsigned long number = 0;
    const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (problem != std::errc() || end != value.data() + value.size() ||
        number >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
      throw ControlError("Benutzer " + fullName + ": " + tree->config().uidAttribute + " '" + value +
                         "' ist keine gültige Benutzerkennung.");
    uid = static_cast<uid_t>(number);
    break;
  }
  if (!uid) {
    const std::string name = FullName::parse(fullName)->components.back();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
      uid = found->pw_uid;
  }
  if (!uid)
    throw ControlError("Für den Benutzer " + fullName +
                       " ist keine Benutzerkennung bekannt: "
                       "das Verzeichnis nennt kein " +
                       tree->config().uidAttribute + ", und es gibt keinen gleichnamigen Systembenutzer.");
  if (isSystemAccount(*uid))
    throw ControlError("Dem Benutzer " + fullName +
                       " werden keine Dateien übertragen: seine "
                       "Benutzerkennung " +
                       std::to_string(*uid) +
                       " gehört einem Systemkonto "
                       "(gewöhnliche Konten beginnen bei " +
                       std::to_string(firstOrdinaryUid()) + ").");
  ownerIds_.emplace(key, *uid);
  return *uid;
}

}  // namespace nwclient
