/*
 * Decides whose file may be given to a user, for uid and attribute volumes alike. firstOrdinaryUid
 * reads UID_MIN once and caches it, and isSystemAccount and both decide functions rest on it. The
 * decide functions check in a fixed order, so a directory is reported as Directory even when it is
 * on another mount.
 */
#include "nwclient/OwnerRules.h"

#include "nwclient/FullName.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace nwclient {
namespace {

uid_t readFirstOrdinaryUid() {
  std::ifstream in("/etc/login.defs");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    // Lines of fewer than two words and other keys are skipped; a commented "#UID_MIN" has the key
    // "#UID_MIN" and is skipped too.
    if (!(words >> key >> value) || key != "UID_MIN") continue;
    unsigned long number = 0;
    const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), number);
    // "UID_MIN 500" gives 500; "UID_MIN 0" or "UID_MIN abc" is passed over and the search goes on.
    if (problem == std::errc() && end == value.data() + value.size() && number > 0 && number < 0x7fffffff)
      return static_cast<uid_t>(number);
  }
  return 1000;
}

}  // namespace

uid_t firstOrdinaryUid() {
  // Read on the first call only; later edits to the file are not seen.
  static const uid_t first = readFirstOrdinaryUid();
  return first;
}

bool isSystemAccount(uid_t uid) { return uid == 0 || uid < firstOrdinaryUid(); }

HomeProblem homePathProblem(std::string_view uncPath) {
  const std::optional<UncPath> path = UncPath::parse(uncPath);
  if (!path) return HomeProblem::NotUnc;
  // "\\SERVER\VOLUME" with no further component names the volume's root.
  if (path->components.empty()) return HomeProblem::VolumeRoot;
  for (const std::string& component : path->components)
    if (component == "." || component == "..") return HomeProblem::DotComponent;
  return HomeProblem::None;
}

FileDecision decideUidOwner(const FileFacts& file, uid_t newOwner, std::uint64_t folderMountId) {
  if (S_ISDIR(file.mode)) return FileDecision::Directory;
  if (file.mountId != folderMountId) return FileDecision::OtherMount;
  if (file.uid == newOwner) return FileDecision::AlreadyOwned;
  // A file with further links owned by an ordinary account may be reached under that account's
  // names: uid 1001 with two links stays, uid 0 with two links changes.
  if (S_ISREG(file.mode) && file.links > 1 && !isSystemAccount(file.uid))
    return FileDecision::SharedWithOther;
  return FileDecision::Change;
}

FileDecision decideAttributeOwner(const FileFacts& file, std::optional<std::string_view> currentOwner,
                                  std::string_view newOwner, std::uint64_t folderMountId) {
  if (S_ISDIR(file.mode)) return FileDecision::Directory;
  if (file.mountId != folderMountId) return FileDecision::OtherMount;
  if (!S_ISREG(file.mode)) return FileDecision::NoOwnerAttribute;
  // Without the value, Change tells the caller to read the attribute and ask again.
  if (!currentOwner) return FileDecision::Change;
  if (*currentOwner == newOwner) return FileDecision::AlreadyOwned;
  // With further links the file is another's when the attribute names someone, or, with no
  // attribute, when an ordinary account owns it.
  if (file.links > 1 && (!currentOwner->empty() || !isSystemAccount(file.uid)))
    return FileDecision::SharedWithOther;
  return FileDecision::Change;
}

}  // namespace nwclient
