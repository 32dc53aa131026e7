#pragma once

#include "nwclient/automation/Variant.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace nwclient {

using DispId = std::int32_t;

enum class InvokeKind { PropertyGet, PropertyPut, Method };

// A late-bound automation interface: members are reached by DISPID with positional
// arguments. A shared_ptr stands for the reference count; the last holder releases it.
class Dispatch {
 public:
  virtual ~Dispatch() = default;

  // For PropertyPut the value is the last argument. An unknown member or kind is a
  // ControlError; so is every failure the object reports.
  virtual Variant invoke(DispId member, InvokeKind kind, const std::vector<Variant>& args) = 0;

  Variant get(DispId member, std::vector<Variant> index = {});
  void put(DispId member, Variant value);
  Variant call(DispId member, std::vector<Variant> args = {});
};

// Arguments moved into place: a braced list would copy each of them once more, and a
// file's path travels this way for every file of a pass.
template <typename... Values>
std::vector<Variant> arguments(Values&&... values) {
  std::vector<Variant> list;
  list.reserve(sizeof...(Values));
  (list.emplace_back(std::forward<Values>(values)), ...);
  return list;
}

// What an object answers for a member it does not have.
[[noreturn]] void throwUnknownMember(const char* object, DispId member, InvokeKind kind);

}  // namespace nwclient
