#include "nwclient/NWDir.h"
#include "nwclient/NWSess.h"
#include "nwclient/NWUsrGrp.h"
#include "nwclient/NWVolAdm.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Registry.h"

namespace nwclient {

// The client's own components without a window, under the controls' class identifiers;
// the browse view registers itself with the widgets (NWBrowse.h).
void registerStandardComponents(Registry& registry) {
  registry.registerClass(classid::NWSess, [] { return std::make_shared<NWSess>(Workstation::client()); });
  registry.registerClass(classid::NWDir, [] { return std::make_shared<NWDir>(Workstation::client()); });
  registry.registerClass(classid::NWVolAdm, [] { return std::make_shared<NWVolAdm>(Workstation::client()); });
  registry.registerClass(classid::NWUsrGrp, [] { return std::make_shared<NWUsrGrp>(); });
}

}  // namespace nwclient
