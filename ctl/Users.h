#pragma once

#include "nwclient/Client.h"
#include "nwclient/OwnerChange.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ctl {

// Why a user's home is not walked.
enum class Skip {
  None,
  NoHome,
  SeveralHomes,
  NotResolvable,
  NoVolume,
  VolumeRoot,
  DotComponent,
  NotAFolder,
  LinkOnTheWay,
  SystemAccount,
  NoOwnerId,
  Conflict,
};
const char* code(Skip skip);      // for JSON: "no_home", ...
std::string describe(Skip skip);  // for people

// A user of the selection and what its home resolves to.
struct User {
  std::string fullName;
  std::string dotted;
  std::string dn;
  nwclient::Tree* tree = nullptr;
  std::string homeValue;  // "Home Directory" as the window reads it
  std::string unc;        // resolved
  nwclient::Volume* volume = nullptr;
  std::string below;                    // the path below the volume as the UNC path spells it
  std::vector<std::string> components;  // its names, "\" in names restored
  std::string local;                    // the folder on this machine
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mountId = 0;
  nwclient::OwnerTarget target;
  Skip skip = Skip::None;
  std::string detail;  // more about the skip where there is more
  std::string conflictWith;
};

struct SelectionOptions {
  std::string context;             // a container: its users
  std::vector<std::string> users;  // or these users
  bool subtree = false;
  std::string tree;  // the tree for dotted names and DNs
};

// The users, in the directory's order; a name that names nothing, or several things, is a
// nwclient::ControlError saying which and why.
std::vector<User> selectUsers(nwclient::Client& client, const SelectionOptions& options);

// Resolves each user's home and owner, and marks homes that are the same folder as another
// user's, or lie inside it, as conflicts naming both.
void resolveHomes(nwclient::Client& client, std::vector<User>& users);

}  // namespace ctl
