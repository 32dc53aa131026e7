#pragma once

#include "nwclient/UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

class Volume;

// A folder of a volume, open for lookups relative to it.
struct OpenFolder {
  UniqueFd fd;  // O_PATH | O_DIRECTORY
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mountId = 0;
  // Owned by root and writable by nobody else: no one but root can change its names, so
  // a name looked at twice names the same file both times.
  bool onlyRootWrites = false;
};

// Keeps one folder of a volume open and moves from folder to folder as a walk does: down
// by one lookup per level, up by ".." checked against the folder met on the way down, so
// that every level costs the same however deep it lies, and one descriptor is held however
// deep the walk goes. Where ".." does not lead back to that folder (something was moved)
// the target is opened from the volume's folder again, beneath it and without links.
class FolderCursor {
 public:
  explicit FolderCursor(Volume& volume) : volume_(volume) {}

  // `path`: the folder below the volume's root, components separated by "\" or "/"
  // (empty ones ignored, U+F05C standing for a "\" of a name; "." and ".." are refused
  // with EINVAL). Null with `error` set (an errno value) when it cannot be reached.
  std::shared_ptr<const OpenFolder> moveTo(std::string_view path, int& error);

  // Drops the open folder, for example after the volume's contents were changed behind
  // the walk's back.
  void reset();

 private:
  struct Level {
    std::size_t end;  // where this level's text ends in text_
    dev_t device;
    ino_t inode;
    std::uint64_t mountId;
  };

  std::shared_ptr<const OpenFolder> openFresh(std::string_view path, int& error);
  bool climbTo(std::size_t level);
  bool descend(std::string_view rest, int& error);

  Volume& volume_;
  std::string text_;           // the path of the open folder, as it was asked for
  std::vector<Level> levels_;  // the anchor (opened from the volume) first
  std::shared_ptr<const OpenFolder> current_;
};

// Fills a folder's identity, mount and writers from its descriptor; false on failure.
bool describeFolder(OpenFolder& folder);

// Splits a path below a volume into its names: "\" and "/" separate, empty components are
// dropped and U+F05C is mapped back. False when a component is "." or "..".
bool folderComponents(std::string_view path, std::vector<std::string>& components);

}  // namespace nwclient
