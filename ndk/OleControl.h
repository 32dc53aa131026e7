#pragma once

#include "nwclient/automation/Component.h"

#include <QWidget>
#include <string>
#include <vector>

// A control hosted on a form: created from its class identifier when the form is built,
// its default dispatch interface fetched on first use and kept until the control is
// destroyed, its events delivered to the form's handlers through the handler guard.
// A control that cannot be created throws from the constructor, so the form's creation
// fails.
class TOleControl : public QWidget {
  Q_OBJECT

 public:
  TOleControl(QWidget* parent, const char* classId);
  ~TOleControl() override;

  const nwclient::DispatchPtr& DefaultInterface();

 protected:
  nwclient::Variant GetProperty(nwclient::DispId member, std::vector<nwclient::Variant> index = {});
  void SetProperty(nwclient::DispId member, nwclient::Variant value);
  nwclient::Variant InvokeMethod(nwclient::DispId member, std::vector<nwclient::Variant> args = {});

  // One of the control's events; the guard around it shows what escapes.
  virtual void InvokeEvent(nwclient::DispId event, const std::vector<nwclient::Variant>& args);

 private:
  nwclient::ComponentPtr component_;
  nwclient::DispatchPtr interface_;
};
