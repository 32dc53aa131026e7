/*
 * Formats Variants and calls into the log lines that the fakes append to their shared Recorder
 * before delegating to their answer function. Tests can then compare the whole call sequence with
 * a list of strings. FakeRegistration's factory replaces last each time the registry creates a
 * component.
 */
#include "tests/support/Recording.h"

using nwclient::DispId;
using nwclient::InvokeKind;
using nwclient::Variant;

std::string describe(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Empty:
      return "Empty";
    case Variant::Type::Null:
      return "Null";
    case Variant::Type::Boolean:
      return value.toBoolean() ? "True" : "False";
    case Variant::Type::Integer:
      return std::to_string(value.toInteger());
    case Variant::Type::Text:
      // Texts are quoted so that '1' and 1 stay distinct in the log.
      return "'" + value.toText() + "'";
    case Variant::Type::Dispatch:
      return "<dispatch>";
    case Variant::Type::Array: {
      std::string out = "[";
      for (const Variant& element : value.toArray().elements())
        out += (out.size() > 1 ? ", " : "") + describe(element);
      return out + "]";
    }
    case Variant::Type::Error:
      return "<error>";
  }
  return "?";
}

namespace {

// For example, "NWDir", member 1, PropertyPut and the text X give "NWDir.put 1 ('X')". Every kind
// except get and put is written ".call".
std::string line(const std::string& name, DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  std::string out = name +
                    (kind == InvokeKind::PropertyGet   ? ".get "
                     : kind == InvokeKind::PropertyPut ? ".put "
                                                       : ".call ") +
                    std::to_string(member);
  if (!args.empty()) {
    out += " (";
    for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + describe(args[i]);
    out += ")";
  }
  return out;
}

}  // namespace

Variant FakeDispatch::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  recorder_.log.push_back(line(name_, member, kind, args));
  // Without an answer, the call returns an Empty Variant.
  return answer_ ? answer_(member, kind, args) : Variant();
}

Variant FakeComponent::invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) {
  recorder_.log.push_back(line(name_, member, kind, args));
  return answer_ ? answer_(member, kind, args) : Variant();
}

FakeRegistration::FakeRegistration(Recorder& recorder, const char* classId, std::string name, Answer answer)
    : registration_(classId, [this, &recorder, name, answer] {
        last = std::make_shared<FakeComponent>(recorder, name, answer);
        return last;
      }) {}
