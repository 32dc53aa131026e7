#pragma once

#include "ndk/NWSessLib_TLB.h"
#include "ndk/OleControl.h"

#include <functional>

using TNWBrowseEntryClicked = std::function<void(QObject* Sender, const INWNetworkName& Entry)>;

// Adapter of the NWBrowse control: a tree view fed by an NWDir control.
class TNWBrowse : public TOleControl {
  Q_OBJECT

 public:
  explicit TNWBrowse(QWidget* parent);

  void SetExpandMode(std::int32_t mode);
  void SetDirectorySource(const nwclient::DispatchPtr& source);

  TNWBrowseEntryClicked OnEntryClicked;

 protected:
  void InvokeEvent(nwclient::DispId event, const std::vector<nwclient::Variant>& args) override;
};
