#pragma once

#include "nwclient/automation/Component.h"
#include "nwclient/automation/Registry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Recording fakes behind the automation boundary: every call on any of them goes, as one
// line of text, into the log of the recorder they share.
//   "NWDir.put 1 ('NDS:\\T\O')", "NWDir.get 3", "Entry.call 17 ('Home Directory', '', False)"
struct Recorder {
  std::vector<std::string> log;
  void clear() { log.clear(); }
};

std::string describe(const nwclient::Variant& value);

using Answer = std::function<nwclient::Variant(nwclient::DispId member, nwclient::InvokeKind kind,
                                               const std::vector<nwclient::Variant>& args)>;

class FakeDispatch : public nwclient::Dispatch {
 public:
  FakeDispatch(Recorder& recorder, std::string name, Answer answer = {})
      : recorder_(recorder), name_(std::move(name)), answer_(std::move(answer)) {}
  nwclient::Variant invoke(nwclient::DispId member, nwclient::InvokeKind kind,
                           const std::vector<nwclient::Variant>& args) override;

 private:
  Recorder& recorder_;
  std::string name_;
  Answer answer_;
};

class FakeComponent : public nwclient::Component {
 public:
  FakeComponent(Recorder& recorder, std::string name, Answer answer = {})
      : recorder_(recorder), name_(std::move(name)), answer_(std::move(answer)) {}
  nwclient::Variant invoke(nwclient::DispId member, nwclient::InvokeKind kind,
                           const std::vector<nwclient::Variant>& args) override;
  void setAnswer(Answer answer) { answer_ = std::move(answer); }

  using nwclient::Component::fireEvent;
  using nwclient::Component::postEvent;

 private:
  Recorder& recorder_;
  std::string name_;
  Answer answer_;
};

// Registers a fake under a class identifier for the lifetime of the object; the fake made
// last is kept in `last`.
class FakeRegistration {
 public:
  FakeRegistration(Recorder& recorder, const char* classId, std::string name, Answer answer = {});
  std::shared_ptr<FakeComponent> last;

 private:
  nwclient::ScopedRegistration registration_;
};

#include <QMetaType>
Q_DECLARE_METATYPE(nwclient::Variant)
