#include "nwclient/NWVolAdm.h"

#include "nwclient/Client.h"
#include "nwclient/FullName.h"
#include "nwclient/Text.h"
#include "nwclient/UniqueFd.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace nwclient {

// The file a FileEntry names: its folder, opened beneath the volume without following a
// link, and its name there. The file itself is never opened through a link: its status
// and its owner are taken with AT_SYMLINK_NOFOLLOW, so a link gets the owner itself and
// its target never does.
struct NWVolAdm::FileRef {
  std::shared_ptr<UniqueFd> folder;
  std::string name;  // empty: the folder is the file itself
  struct stat status {};

  const char* at() const { return name.empty() ? "" : name.c_str(); }
  int flags() const { return AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0); }
};

namespace {

using FileRef = NWVolAdm::FileRef;

constexpr const char* kOwnerAttribute = "user.nwclient.owner";

class FileEntry : public Dispatch {
 public:
  FileEntry(std::shared_ptr<NWVolAdm> volumes, OwnerMode mode, FileRef file, std::string path)
      : volumes_(std::move(volumes)), mode_(mode), file_(std::move(file)), path_(std::move(path)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override {
    if (member == member::fileentry::OwnerName && kind == InvokeKind::PropertyPut &&
        args.size() == 1) {
      const std::string owner = args[0].toText();
      if (mode_ == OwnerMode::Uid) setUid(owner);
      else setAttribute(owner);
      return {};
    }
    throwUnknownMember("NWFileEntry", member, kind);
  }

 private:
  [[noreturn]] void fail(const std::string& owner, int error) const {
    throw ControlError("Eigentümer " + owner + " kann bei " + path_ +
                       " nicht eingetragen werden: " + std::strerror(error));
  }

  // Only the user owner changes; the group stays. A file that has the owner already is
  // not touched, so its change time and its set-user-ID bit stay as they are.
  void setUid(const std::string& owner) {
    const uid_t uid = volumes_->ownerId(owner);
    if (file_.status.st_uid == uid) return;
    if (fchownat(file_.folder->get(), file_.at(), uid, static_cast<gid_t>(-1), file_.flags()) != 0)
      fail(owner, errno);
  }

  // Links cannot carry user attributes; a link's target is never touched, so a link
  // keeps no owner on such a volume.
  void setAttribute(const std::string& owner) {
    if (S_ISLNK(file_.status.st_mode)) return;
    UniqueFd file(file_.name.empty() ? fcntl(file_.folder->get(), F_DUPFD_CLOEXEC, 0)
                                     : openat(file_.folder->get(), file_.at(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) fail(owner, errno);
    // An O_PATH descriptor takes no attribute calls; its /proc entry reaches the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    std::vector<char> current(owner.size() + 1);
    const ssize_t size = getxattr(self.c_str(), kOwnerAttribute, current.data(), current.size());
    if (size == static_cast<ssize_t>(owner.size()) &&
        std::memcmp(current.data(), owner.data(), owner.size()) == 0)
      return;
    if (setxattr(self.c_str(), kOwnerAttribute, owner.data(), owner.size(), 0) != 0)
      fail(owner, errno);
  }

  std::shared_ptr<NWVolAdm> volumes_;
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
  Volume* volume = path && path->components.empty() ? client_->volume(path->server, path->volume)
                                                     : nullptr;
  if (!volume)
    throw ControlError("Volume nicht gefunden: " + root +
                       " (die Client-Konfiguration nennt kein solches [[volume]])");
  volume_ = volume;
  volumeText_ = root;
}

DispatchPtr NWVolAdm::fileEntry(const std::string& text) {
  if (!volume_) throw ControlError("NWVolAdm: kein Volume gewählt.");
  FileRef file;
  // The next file of the folder opened last: its name follows that folder's path.
  const std::string_view name = std::string_view(text).substr(std::min(text.size(), folderText_.size()));
  if (folder_ && folderVolume_ == volume_ && !name.empty() && text.compare(0, folderText_.size(), folderText_) == 0 &&
      name.find_first_of("\\/") == std::string_view::npos && name != "." && name != "..") {
    file.name = unmapBackslashes(name);
    file.folder = folder_;
    return entryFor(std::move(file), text);
  }

  std::optional<UncPath> path = UncPath::parse(text);
  if (!path || !equalsIgnoringCase(path->server, volume_->config().server) ||
      !equalsIgnoringCase(path->volume, volume_->config().volume))
    throw ControlError(text + " liegt nicht auf dem Volume " + volume_->config().unc + ".");
  std::vector<std::string>& components = path->components;
  int error = 0;
  if (components.empty() || components.back() == "." || components.back() == "..") {
    UniqueFd itself = volume_->open(components, O_PATH | O_NOFOLLOW, error);
    if (!itself) throw ControlError(text + ": " + Volume::describeError(error) + ".");
    file.folder = std::make_shared<UniqueFd>(std::move(itself));
    return entryFor(std::move(file), text);
  }
  file.name = std::move(components.back());
  components.pop_back();
  // Files come folder by folder, as a physical walk holds them: the folder stays open.
  folder_.reset();
  UniqueFd folder = volume_->open(components, O_PATH | O_DIRECTORY, error);
  if (!folder) throw ControlError(text + ": " + Volume::describeError(error) + ".");
  folder_ = std::make_shared<UniqueFd>(std::move(folder));
  folderVolume_ = volume_;
  folderText_ = text.substr(0, text.find_last_of("\\/") + 1);
  file.folder = folder_;
  return entryFor(std::move(file), text);
}

DispatchPtr NWVolAdm::entryFor(FileRef file, const std::string& text) {
  if (fstatat(file.folder->get(), file.at(), &file.status, file.flags()) != 0)
    throw ControlError(text + ": " + Volume::describeError(errno) + ".");
  return std::make_shared<FileEntry>(std::static_pointer_cast<NWVolAdm>(shared_from_this()),
                                     volume_->config().owner, std::move(file), text);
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
  if (!user || user->second.isRoot())
    throw ControlError("Benutzer nicht gefunden: " + fullName);
  auto& [tree, object] = *user;
  std::optional<uid_t> uid;
  for (const std::string& value : tree->store().values(object.dn, tree->config().uidAttribute)) {
    unsigned long number = 0;
    const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (problem != std::errc() || end != value.data() + value.size() ||
        number >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
      throw ControlError("Benutzer " + fullName + ": " + tree->config().uidAttribute + " '" +
                         value + "' ist keine gültige Benutzerkennung.");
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
    throw ControlError("Für den Benutzer " + fullName + " ist keine Benutzerkennung bekannt: "
                       "das Verzeichnis nennt kein " + tree->config().uidAttribute +
                       ", und es gibt keinen gleichnamigen Systembenutzer.");
  ownerIds_.emplace(key, *uid);
  return *uid;
}

}  // namespace nwclient
