/*
 * Forwards the NWDir adapter and its entry to the control's dispatch objects, naming each
 * property, method and argument list by member identifier. It also turns the control's
 * search-completion event into a call of OnSearchCompleted.
 */
#include "ndk/NWDirLib_TLB.h"

#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Members.h"

using namespace nwclient;

DispatchPtr INWEntry::ClassLayout() const { return entry_->get(member::entry::ClassLayout).toDispatch(); }

Variant INWEntry::ReadFieldValue(const std::string& fieldName, const Variant& arg2,
                                 const Variant& arg3) const {
  return entry_->call(member::entry::ReadFieldValue, {fieldName, arg2, arg3});
}

// A free function rather than a member of INWEntry. It reads the name from a layout dispatch such
// as ClassLayout returns.
std::string LayoutName(const DispatchPtr& layout) { return layout->get(member::layout::LayoutName).toText(); }

TNWDir::TNWDir(QWidget* parent) : TOleControl(parent, classid::NWDir) {}

std::string TNWDir::FullName() { return GetProperty(member::nwdir::FullName).toText(); }

void TNWDir::SetFullName(const std::string& value) { SetProperty(member::nwdir::FullName, value); }

void TNWDir::SetFilters(const std::string& value) { SetProperty(member::nwdir::Filters, value); }

INWEntry TNWDir::Entry() { return INWEntry(GetProperty(member::nwdir::Entry).toDispatch()); }

void TNWDir::StartSearch(const std::string& text, const std::string& className, std::int32_t scope,
                         const std::string& base, std::int32_t last) {
  InvokeMethod(member::nwdir::StartSearch, {text, className, scope, base, last});
}

void TNWDir::InvokeEvent(DispId event, const std::vector<Variant>& args) {
  // Only the search-completion event is passed on, and only when a handler is set; other events
  // are dropped. A completion without arguments gives the handler an empty Variant, so args is not
  // read past its end.
  if (event == member::nwdir::OnSearchCompleted && OnSearchCompleted)
    OnSearchCompleted(this, args.empty() ? Variant() : args[0]);
}
