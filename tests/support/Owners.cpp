/*
 * Builds the owners test configuration, leaving @FIXTURES@ and @DIR@ for TestClient to replace.
 * Also reads a path's current owner without following links.
 */
#include "tests/support/Owners.h"

#include <sys/stat.h>
#include <sys/xattr.h>

std::string ownersConfiguration(const std::string& ownerMode) {
  // The raw strings keep the backslashes of the single-quoted TOML literals as written, and
  // ownerMode is spliced into both volumes.
  return R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/owners.ldif"

[[volume]]
unc = '\\FS1\USERS'
path = "@DIR@/fs1"
owner = ")" +
         ownerMode + R"("

[[volume]]
unc = '\\FS2\DATA'
path = "@DIR@/fs2"
owner = ")" +
         ownerMode + "\"\n";
}

std::string ownerOf(const std::string& path, bool uidMode) {
  if (uidMode) {
    struct stat status {};
    // lstat and lgetxattr read a link itself, not its target.
    lstat(path.c_str(), &status);
    return std::to_string(status.st_uid);
  }
  char value[512];
  const ssize_t size = lgetxattr(path.c_str(), "user.nwclient.owner", value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}
