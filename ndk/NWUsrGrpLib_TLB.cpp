#include "ndk/NWUsrGrpLib_TLB.h"

#include "nwclient/automation/ClassIds.h"

// Creates the NWUsrGrp control from its class identifier and adds nothing else.
TNWUsrGrp::TNWUsrGrp(QWidget* parent) : TOleControl(parent, nwclient::classid::NWUsrGrp) {}
