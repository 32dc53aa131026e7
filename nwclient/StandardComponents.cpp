#include "nwclient/NWBrowse.h"
#include "nwclient/NWDir.h"
#include "nwclient/NWSess.h"
#include "nwclient/NWUsrGrp.h"
#include "nwclient/NWVolAdm.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Registry.h"

namespace nwclient {

// The client's own components, under the controls' class identifiers.
void registerStandardComponents(Registry& registry) {
  registry.registerClass(classid::NWSess, [&registry] {
    return std::make_shared<NWSess>(registry.client());
  });
  registry.registerClass(classid::NWDir, [&registry] {
    return std::make_shared<NWDir>(registry.client());
  });
  registry.registerClass(classid::NWVolAdm, [&registry] {
    return std::make_shared<NWVolAdm>(registry.client());
  });
  registry.registerClass(classid::NWUsrGrp, [] { return std::make_shared<NWUsrGrp>(); });
  registry.registerClass(classid::NWBrowse, [] { return std::make_shared<NWBrowse>(); });
}

}  // namespace nwclient
