/*
 * Reads the NWSess control's list of connected trees and each item's full name through their
 * dispatch interfaces. Each ConnectedTrees call asks the control again; nothing is cached.
 */
#include "ndk/NWSessLib_TLB.h"

#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Members.h"

using namespace nwclient;

std::int32_t INWNetworkNames::Count() const { return names_->get(member::networknames::Count).toInteger(); }

DispatchPtr INWNetworkNames::Item(const Variant& index) const {
  return names_->get(member::networknames::Item, {index}).toDispatch();
}

std::string INWNetworkName::FullName() const { return name_->get(member::networkname::FullName).toText(); }

TNWSess::TNWSess(QWidget* parent) : TOleControl(parent, classid::NWSess) {}

INWNetworkNames TNWSess::ConnectedTrees() {
  return INWNetworkNames(GetProperty(member::nwsess::ConnectedTrees).toDispatch());
}
