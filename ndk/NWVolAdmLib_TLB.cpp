/*
 * Selects the NWVolAdm control's volume through its FullName property and fetches file entries
 * through its FileEntry method. Each entry is wrapped as an INWFileEntry so its owner can be set.
 */
#include "ndk/NWVolAdmLib_TLB.h"

#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Members.h"

using namespace nwclient;

void INWFileEntry::SetOwnerName(const std::string& owner) const {
  entry_->put(member::fileentry::OwnerName, owner);
}

TNWVolAdm::TNWVolAdm(QWidget* parent) : TOleControl(parent, classid::NWVolAdm) {}

void TNWVolAdm::SetFullName(const std::string& volumeRoot) {
  SetProperty(member::nwvoladm::FullName, volumeRoot);
}

INWFileEntry TNWVolAdm::FileEntry(const std::string& path) {
  return INWFileEntry(InvokeMethod(member::nwvoladm::FileEntry, arguments(path)).toDispatch());
}
