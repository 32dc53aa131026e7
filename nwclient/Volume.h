#pragma once

#include "nwclient/Configuration.h"
#include "nwclient/UniqueFd.h"

#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

// A configured volume: a folder on this machine that UNC paths \\SERVER\VOLUME\... reach.
// Every path is opened beneath that folder without following any symbolic link.
class Volume {
 public:
  explicit Volume(VolumeConfig config) : config_(std::move(config)) {}

  const VolumeConfig& config() const { return config_; }

  // Opens the components (relative to the volume's folder; none for the folder itself)
  // with openat2: RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS. With O_PATH | O_NOFOLLOW a
  // trailing link is opened as the link itself. On failure returns an invalid fd and sets
  // `error` to the errno (EXDEV: the path leaves the volume; ELOOP: it crosses a link).
  UniqueFd open(const std::vector<std::string>& components, int flags, int& error);

  // Why a failed open failed, for messages.
  static std::string describeError(int error);

  // A UNC path of this volume as the path on this machine, for messages: the operator
  // finds the file there.
  std::string localPath(std::string_view unc) const;
  // The same for the part of a UNC path below the volume ("home\\jdoe").
  std::string localPathBelow(std::string_view below) const;
  // "\\SERVER\VOLUME\a (/srv/volume/a)".
  std::string describePath(std::string_view unc) const;

 private:
  VolumeConfig config_;
  UniqueFd root_;
};

// Opens `path` relative to `directory` with openat2, beneath it and without following any
// link (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS); -1 with errno set on failure.
int openBeneath(int directory, const std::string& path, int flags);

}  // namespace nwclient
