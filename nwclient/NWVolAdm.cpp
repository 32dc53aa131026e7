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
namespace {

constexpr const char* kOwnerAttribute = "user.nwclient.owner";

class FileEntry : public Dispatch {
 public:
  FileEntry(std::shared_ptr<NWVolAdm> volumes, OwnerMode mode, UniqueFd file, std::string path)
      : volumes_(std::move(volumes)), mode_(mode), file_(std::move(file)), path_(std::move(path)) {}

  Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) override {
    if (member == member::fileentry::OwnerName && kind == InvokeKind::PropertyPut &&
        args.size() == 1) {
      setOwner(args[0].toText());
      return {};
    }
    throwUnknownMember("NWFileEntry", member, kind);
  }

 private:
  [[noreturn]] void fail(const std::string& owner, int error) const {
    throw ControlError("Eigentümer " + owner + " kann bei " + path_ +
                       " nicht eingetragen werden: " + std::strerror(error));
  }

  void setOwner(const std::string& owner) {
    struct stat status {};
    if (fstatat(file_.get(), "", &status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
      fail(owner, errno);
    if (mode_ == OwnerMode::Uid) setUid(owner, status);
    else setAttribute(owner, status);
  }

  // Only the user owner changes; the group stays. A file that has the owner already is
  // not touched, so its change time and its set-user-ID bit stay as they are.
  void setUid(const std::string& owner, const struct stat& status) {
    const uid_t uid = volumes_->ownerId(owner);
    if (status.st_uid == uid) return;
    if (fchownat(file_.get(), "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
      fail(owner, errno);
  }

  // Links cannot carry user attributes; a link's target is never touched, so a link
  // keeps no owner on such a volume.
  void setAttribute(const std::string& owner, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return;
    // An O_PATH descriptor takes no attribute calls; its /proc entry reaches the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    std::vector<char> current(owner.size() + 1);
    const ssize_t size = getxattr(self.c_str(), kOwnerAttribute, current.data(), current.size());
    if (size == static_cast<ssize_t>(owner.size()) &&
        std::memcmp(current.data(), owner.data(), owner.size()) == 0)
      return;
    if (setxattr(self.c_str(), kOwnerAttribute, owner.data(), owner.size(), 0) != 0)
      fail(owner, errno);
  }

  std::shared_ptr<NWVolAdm> volumes_;  // the user ids it remembers
  OwnerMode mode_;
  UniqueFd file_;
  std::string path_;
};

}  // namespace

Variant NWVolAdm::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  if (member == member::nwvoladm::FullName && kind == InvokeKind::PropertyPut && args.size() == 1) {
    setFullName(args[0].toText());
    return {};
  }
  if (member == member::nwvoladm::FullName && kind == InvokeKind::PropertyGet)
    return volume_ ? volume_->config().unc : std::string();
  if (member == member::nwvoladm::FileEntry && kind == InvokeKind::Method && args.size() == 1)
    return fileEntry(args[0].toText());
  throwUnknownMember("NWVolAdm", member, kind);
}

void NWVolAdm::setFullName(const std::string& root) {
  std::optional<UncPath> path = UncPath::parse(root);
  Volume* volume = path && path->components.empty() ? client_->volume(path->server, path->volume)
                                                     : nullptr;
  if (!volume)
    throw ControlError("Volume nicht gefunden: " + root +
                       " (die Client-Konfiguration nennt kein solches [[volume]])");
  volume_ = volume;
}

DispatchPtr NWVolAdm::fileEntry(const std::string& text) {
  if (!volume_) throw ControlError("NWVolAdm: kein Volume gewählt.");
  std::optional<UncPath> path = UncPath::parse(text);
  if (!path || !equalsIgnoringCase(path->server, volume_->config().server) ||
      !equalsIgnoringCase(path->volume, volume_->config().volume))
    throw ControlError(text + " liegt nicht auf dem Volume " + volume_->config().unc + ".");
  int error = 0;
  UniqueFd file = volume_->open(path->components, O_PATH | O_NOFOLLOW, error);
  if (!file) throw ControlError(text + ": " + Volume::describeError(error) + ".");
  return std::make_shared<FileEntry>(std::static_pointer_cast<NWVolAdm>(shared_from_this()),
                                     volume_->config().owner, std::move(file), text);
}

uid_t NWVolAdm::ownerId(const std::string& fullName) {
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
