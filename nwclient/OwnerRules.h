#pragma once

#include "nwclient/Configuration.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nwclient {

// What may be given to a user and what never is. The window and the command-line tool
// both decide through these functions, so that they change exactly the same files.

// The first uid of ordinary accounts: UID_MIN of /etc/login.defs, else 1000.
uid_t firstOrdinaryUid();
// uid 0 and every uid below the first ordinary one.
bool isSystemAccount(uid_t uid);

// Why a resolved home path may not be walked.
enum class HomeProblem {
  None,
  NotUnc,        // not \\SERVER\VOLUME\...
  VolumeRoot,    // the volume itself: every user's files
  DotComponent,  // "." or "..": the folder it names is not the one the value names
};

// A home is a folder strictly below its volume's root, named without "." or "..". This
// looks at the text only; whether the folder is there, and reached without links, is the
// file functions' part.
HomeProblem homePathProblem(std::string_view uncPath);

// What is known of a file when its owner is decided: its own status, never its target's.
struct FileFacts {
  mode_t mode = 0;
  std::uint64_t links = 1;
  uid_t uid = 0;
  std::uint64_t mountId = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
};

enum class FileDecision {
  Change,            // the user becomes the owner
  AlreadyOwned,      // nothing to do: the user is the owner
  Directory,         // directories keep their owners
  SharedWithOther,   // a regular file with further links that another ordinary account owns
  OtherMount,        // on another mounted file system than its folder: not the user's
  NoOwnerAttribute,  // "xattr": a link, pipe, socket or device cannot carry the attribute
};

// The decision for "uid" volumes; `folderMountId` is the mount of the folder the file
// was found in.
FileDecision decideUidOwner(const FileFacts& file, uid_t newOwner, std::uint64_t folderMountId);

// The decision for "xattr" volumes. `currentOwner` is the attribute's value, empty when
// there is none; then the POSIX owner tells whether the file is another account's. Without
// the value (not read yet) the answer is Change wherever only the value can tell.
FileDecision decideAttributeOwner(const FileFacts& file, std::optional<std::string_view> currentOwner,
                                  std::string_view newOwner, std::uint64_t folderMountId);

// Whether the decision leaves the file as it is.
inline bool leavesUnchanged(FileDecision decision) { return decision != FileDecision::Change; }

}  // namespace nwclient
