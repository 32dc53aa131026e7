#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/FolderCursor.h"
#include "nwclient/OwnerRules.h"

#include <functional>
#include <optional>
#include <string>

namespace nwclient {

// Who a file is to be given to: a uid on "uid" volumes, the user's full name on "xattr".
struct OwnerTarget {
  OwnerMode mode = OwnerMode::Uid;
  uid_t uid = 0;
  std::string fullName;
};

enum class ChangeOutcome { Changed, Left, Vanished, Failed };

struct ChangeResult {
  ChangeOutcome outcome = ChangeOutcome::Left;
  FileDecision decision = FileDecision::AlreadyOwned;  // Change where it changed (or would)
  FileFacts before;                                    // the file as it was decided on
  std::string previousOwner;                           // "xattr": the attribute's value before ("" for none)
  int error = 0;                                       // Failed: the errno
};

// The status of `name` in `directory` (or of `directory` itself for ""), never following
// a link; false with errno set.
bool readFacts(int directory, const char* name, FileFacts& facts);

// Gives the file `name` of `folder` to the target, as far as the owner rules allow, and
// on the very file it decided on (its own descriptor). `known` is what a look by name
// found before; where it already shows that the file stays, nothing more is done.
// `dryRun` decides and changes nothing. `beforeChange` is told right before a change
// (the journal writes its line then).
ChangeResult setOwner(const OpenFolder& folder, const std::string& name, const OwnerTarget& target,
                      const std::optional<FileFacts>& known, bool dryRun = false,
                      const std::function<void(const ChangeResult&)>& beforeChange = {});

// Puts a journalled owner back: only where the file is still the same inode and still has
// the owner the run gave it. Returns the outcome (Left where something changed it since).
ChangeResult restoreOwner(const OpenFolder& folder, const std::string& name, dev_t device, ino_t inode,
                          const OwnerTarget& current, const OwnerTarget& previous);

}  // namespace nwclient
