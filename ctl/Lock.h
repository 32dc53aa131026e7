#pragma once

#include "nwclient/UniqueFd.h"

#include <string>
#include <vector>

namespace ctl {

// Keeps other runs off the volumes of a run for as long as it lives: one lock file per
// volume folder under $HALVORN_LOCK_DIR (else /run/lock/halvorn, a folder only this account
// owns and writes), held with flock. A volume held by another run is a ControlError naming
// that run (its command, process, host and start).
class VolumeLocks {
 public:
  // `volumes`: name (UNC) and folder of each volume the run touches.
  VolumeLocks(const std::vector<std::pair<std::string, std::string>>& volumes, const std::string& holder);

 private:
  std::vector<nwclient::UniqueFd> held_;
};

}  // namespace ctl
