#pragma once

#include "ndk/OleControl.h"

#include <functional>
#include <string>

// The entry of an NWDir position (INWEntry).
class INWEntry {
 public:
  explicit INWEntry(nwclient::DispatchPtr entry) : entry_(std::move(entry)) {}
  // The layout description of the object's class; read its LayoutName.
  nwclient::DispatchPtr ClassLayout() const;
  nwclient::Variant ReadFieldValue(const std::string& fieldName, const nwclient::Variant& arg2,
                                   const nwclient::Variant& arg3) const;

 private:
  nwclient::DispatchPtr entry_;
};

std::string LayoutName(const nwclient::DispatchPtr& layout);

class TNWDir;
using TNWDirSearchCompleted = std::function<void(QObject* Sender, const nwclient::Variant& Results)>;

// Adapter of the NWDir control: directory objects and searches.
class TNWDir : public TOleControl {
  Q_OBJECT

 public:
  explicit TNWDir(QWidget* parent);

  std::string FullName();
  void SetFullName(const std::string& value);
  void SetFilters(const std::string& value);
  INWEntry Entry();
  void StartSearch(const std::string& text, const std::string& className, std::int32_t scope,
                   const std::string& base, std::int32_t last);

  TNWDirSearchCompleted OnSearchCompleted;

 protected:
  void InvokeEvent(nwclient::DispId event, const std::vector<nwclient::Variant>& args) override;
};
