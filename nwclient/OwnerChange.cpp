/*
 * Gives one file of an opened folder to a user and puts a journalled owner back, either as the
 * POSIX uid or as an extended attribute holding the user's full name. setOwner picks the uid or
 * attribute way by the target's mode; each way asks the OwnerRules decide functions and acts only
 * on Change. Apart from one root-only case, the decision is made on facts read through a
 * descriptor opened on the file itself, never following a link, and the change goes through that
 * same descriptor, so both touch one inode. beforeChange runs right before the modifying call and
 * never on a dry run. restoreOwner acts only where the inode and the current owner still match the
 * run's.
 */
#include "nwclient/OwnerChange.h"

#include "nwclient/UniqueFd.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace nwclient {
namespace {

// An attribute in the user namespace; Linux accepts those only on regular files and directories,
// which the attribute rules reflect with NoOwnerAttribute.
constexpr const char* kOwnerAttribute = "user.nwclient.owner";
// Everything readFacts copies; the mount id feeds the OtherMount check, while the device numbers
// come back from statx without being asked for.
constexpr unsigned kFactsMask =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE | STATX_MNT_ID;

// The file itself, opened without following it (the folder itself for "").
UniqueFd openItself(const OpenFolder& folder, const std::string& name) {
  // For "" the folder's descriptor is duplicated, so the returned UniqueFd owns its own descriptor
  // and closing it leaves folder.fd open; O_PATH with O_NOFOLLOW opens a symbolic link itself.
  return UniqueFd(name.empty() ? fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0)
                               : openat(folder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// An O_PATH descriptor takes no attribute calls; its /proc entry reaches the same file.
std::string selfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The owner attribute's value; false with errno set where it cannot be read.
bool readAttribute(int fd, std::string& value) {
  // Allocated once per thread at the largest size an attribute value can have, so every value fits
  // in one getxattr call.
  thread_local std::vector<char> buffer(XATTR_SIZE_MAX);
  const ssize_t size = getxattr(selfPath(fd).c_str(), kOwnerAttribute, buffer.data(), buffer.size());
  // A missing attribute (ENODATA) is not an error: getxattr gave -1, and the value below becomes
  // "".
  if (size < 0 && errno != ENODATA) return false;
  value.assign(buffer.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
  return true;
}

ChangeResult failed(ChangeResult result, int error) {
  // ENOENT means the name was gone by the time it was opened, reported as Vanished rather than
  // Failed.
  result.outcome = error == ENOENT ? ChangeOutcome::Vanished : ChangeOutcome::Failed;
  result.error = error;
  return result;
}

ChangeResult setUid(const OpenFolder& folder, const std::string& name, uid_t uid,
                    const std::optional<FileFacts>& known, bool dryRun,
                    const std::function<void(const ChangeResult&)>& beforeChange) {
  ChangeResult result;
  if (known) {
    result.before = *known;
    result.decision = decideUidOwner(*known, uid, folder.mountId);
    // With known facts a dry run trusts them and reports Changed without opening the file.
    if (leavesUnchanged(result.decision) || dryRun) {
      result.outcome = leavesUnchanged(result.decision) ? ChangeOutcome::Left : ChangeOutcome::Changed;
      return result;
    }
    // Acting by name is only taken where root alone can write the folder and the name is not the
    // folder itself; otherwise control falls through and the file is opened and re-read.
    if (folder.onlyRootWrites && !name.empty()) {
      // Nobody but root can put another file under this name in the meantime.
      if (beforeChange) beforeChange(result);
      // AT_SYMLINK_NOFOLLOW changes a link's own owner, matching the facts that were read without
      // following it; gid -1 keeps the group.
      if (fchownat(folder.fd.get(), name.c_str(), uid, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) != 0)
        return failed(result, errno);
      result.outcome = ChangeOutcome::Changed;
      return result;
    }
  }
  // Reached without known facts, or where others may write the folder: the decision is made again
  // on this descriptor's facts.
  const UniqueFd file = openItself(folder, name);
  if (!file) return failed(result, errno);
  if (!readFacts(file.get(), "", result.before)) return failed(result, errno);
  result.decision = decideUidOwner(result.before, uid, folder.mountId);
  // The outcome stays at its default, Left.
  if (leavesUnchanged(result.decision)) return result;
  result.outcome = ChangeOutcome::Changed;
  if (dryRun) return result;
  if (beforeChange) beforeChange(result);
  // AT_EMPTY_PATH makes fchownat act on the O_PATH descriptor itself.
  if (fchownat(file.get(), "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0) return failed(result, errno);
  return result;
}

ChangeResult setAttribute(const OpenFolder& folder, const std::string& name, const std::string& owner,
                          const std::optional<FileFacts>& known, bool dryRun,
                          const std::function<void(const ChangeResult&)>& beforeChange) {
  ChangeResult result;
  if (known) {
    result.before = *known;
    // Without the attribute's value the known facts can only show that the file stays (directory,
    // other mount, not a regular file); a possible change is always checked again on the opened
    // file.
    result.decision = decideAttributeOwner(*known, std::nullopt, owner, folder.mountId);
    if (leavesUnchanged(result.decision)) return result;
  }
  const UniqueFd file = openItself(folder, name);
  if (!file) return failed(result, errno);
  if (!readFacts(file.get(), "", result.before)) return failed(result, errno);
  result.decision = decideAttributeOwner(result.before, std::nullopt, owner, folder.mountId);
  if (leavesUnchanged(result.decision)) return result;
  // The attribute is only read once the facts allow a change; deciding again with its value can
  // still give AlreadyOwned or SharedWithOther.
  if (!readAttribute(file.get(), result.previousOwner)) return failed(result, errno);
  result.decision = decideAttributeOwner(result.before, result.previousOwner, owner, folder.mountId);
  if (leavesUnchanged(result.decision)) return result;
  result.outcome = ChangeOutcome::Changed;
  if (dryRun) return result;
  if (beforeChange) beforeChange(result);
  // The /proc path is used because an O_PATH descriptor refuses attribute calls; flags 0 creates
  // or replaces the value.
  if (setxattr(selfPath(file.get()).c_str(), kOwnerAttribute, owner.data(), owner.size(), 0) != 0)
    return failed(result, errno);
  return result;
}

}  // namespace

bool readFacts(int directory, const char* name, FileFacts& facts) {
  struct statx status {};
  // An empty name stats the descriptor itself; AT_NO_AUTOMOUNT keeps the look from mounting an
  // automount point.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  if (statx(directory, name, flags, kFactsMask, &status) != 0) return false;
  // The values follow FileFacts' field order: mode, links, uid, mount id, device, inode, size.
  facts = FileFacts{status.stx_mode,
                    status.stx_nlink,
                    status.stx_uid,
                    status.stx_mnt_id,
                    makedev(status.stx_dev_major, status.stx_dev_minor),
                    status.stx_ino,
                    status.stx_size};
  return true;
}

ChangeResult setOwner(const OpenFolder& folder, const std::string& name, const OwnerTarget& target,
                      const std::optional<FileFacts>& known, bool dryRun,
                      const std::function<void(const ChangeResult&)>& beforeChange) {
  return target.mode == OwnerMode::Uid
             ? setUid(folder, name, target.uid, known, dryRun, beforeChange)
             : setAttribute(folder, name, target.fullName, known, dryRun, beforeChange);
}

ChangeResult restoreOwner(const OpenFolder& folder, const std::string& name, dev_t device, ino_t inode,
                          const OwnerTarget& current, const OwnerTarget& previous) {
  ChangeResult result;
  const UniqueFd file = openItself(folder, name);
  if (!file) return failed(result, errno);
  if (!readFacts(file.get(), "", result.before)) return failed(result, errno);
  // Another inode under the name, or a directory, is left as it is.
  if (result.before.device != device || result.before.inode != inode || S_ISDIR(result.before.mode))
    return result;
  if (current.mode == OwnerMode::Uid) {
    if (result.before.uid != current.uid) return result;  // changed since: never overwritten
    if (fchownat(file.get(), "", previous.uid, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0)
      return failed(result, errno);
  } else {
    // Here previousOwner receives the attribute's present value, compared with the owner the run
    // gave.
    if (!readAttribute(file.get(), result.previousOwner)) return failed(result, errno);
    if (result.previousOwner != current.fullName) return result;
    const std::string self = selfPath(file.get());
    // An empty previous name means the file had no attribute before the run, so the attribute is
    // removed rather than set to "".
    const int done =
        previous.fullName.empty()
            ? removexattr(self.c_str(), kOwnerAttribute)
            : setxattr(self.c_str(), kOwnerAttribute, previous.fullName.data(), previous.fullName.size(), 0);
    if (done != 0) return failed(result, errno);
  }
  result.outcome = ChangeOutcome::Changed;
  return result;
}

}  // namespace nwclient
