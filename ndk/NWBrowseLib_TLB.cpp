/*
 * Wraps the registered browse view as a control. Its setters send properties by member id, and
 * InvokeEvent passes the first argument of an entry-clicked event, as a network name, to
 * OnEntryClicked.
 */
#include "ndk/NWBrowseLib_TLB.h"

#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Members.h"
#include "nwclient/widgets/NWBrowse.h"

using namespace nwclient;

TNWBrowse::TNWBrowse(QWidget* parent) : TOleControl(parent, nwclient::registerBrowseView()) {}

void TNWBrowse::SetExpandMode(std::int32_t mode) { SetProperty(member::nwbrowse::ExpandMode, mode); }

void TNWBrowse::SetDirectorySource(const DispatchPtr& source) {
  SetProperty(member::nwbrowse::DirectorySource, source);
}

void TNWBrowse::InvokeEvent(DispId event, const std::vector<Variant>& args) {
  // The event is dropped when no handler is set or no argument came with it.
  if (event == member::nwbrowse::OnEntryClicked && OnEntryClicked && !args.empty())
    OnEntryClicked(this, INWNetworkName(args[0].toDispatch()));
}
