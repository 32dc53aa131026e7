#pragma once

#include "ndk/OleControl.h"

#include <string>

// The tree list NWSess returns (INWNetworkNames) and one of its items.
class INWNetworkNames {
 public:
  explicit INWNetworkNames(nwclient::DispatchPtr names) : names_(std::move(names)) {}
  std::int32_t Count() const;
  nwclient::DispatchPtr Item(const nwclient::Variant& index) const;

 private:
  nwclient::DispatchPtr names_;
};

// A network object's name: an attached tree, a clicked browse entry (INWNetworkName).
class INWNetworkName {
 public:
  explicit INWNetworkName(nwclient::DispatchPtr name) : name_(std::move(name)) {}
  std::string FullName() const;

 private:
  nwclient::DispatchPtr name_;
};

// Adapter of the NWSess control: the workstation's connections.
class TNWSess : public TOleControl {
  Q_OBJECT

 public:
  explicit TNWSess(QWidget* parent);

  INWNetworkNames ConnectedTrees();
};
