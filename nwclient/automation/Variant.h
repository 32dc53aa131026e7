#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace nwclient {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;
class VariantArray;

// An automation value. Text is the program's 8-bit text, kept byte for byte: a file name
// that is not valid UTF-8 must survive the trip through a component unchanged.
class Variant {
 public:
  enum class Type { Empty, Null, Boolean, Integer, Text, Array, Dispatch, Error };

  Variant() = default;
  Variant(bool value) : value_(value) {}
  Variant(std::int32_t value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(VariantArray value);
  Variant(DispatchPtr value);

  static Variant null();
  // An error value: a component's failure delivered where a value was expected (a search
  // that failed after it started). Every conversion of it raises the failure.
  static Variant error(std::string description);

  Type type() const;
  bool isEmpty() const { return type() == Type::Empty; }
  bool isNull() const { return type() == Type::Null; }

  // Conversions as automation makes them; a value without that form is a ConversionError.
  // Empty converts to "" and 0; Boolean to "True"/"False"; Integer to its decimal text.
  std::string toText() const;
  std::int32_t toInteger() const;
  bool toBoolean() const;
  DispatchPtr toDispatch() const;
  const VariantArray& toArray() const;

  std::string typeName() const;

 private:
  struct NullValue {};
  struct ErrorValue {
    std::string description;
  };
  [[noreturn]] void raise(const char* wanted) const;

  std::variant<std::monostate, NullValue, bool, std::int32_t, std::string,
               std::shared_ptr<const VariantArray>, DispatchPtr, ErrorValue>
      value_;
};

// A one-dimensional array with any lower bound.
class VariantArray {
 public:
  VariantArray() = default;
  VariantArray(std::int32_t lowerBound, std::vector<Variant> elements)
      : lowerBound_(lowerBound), elements_(std::move(elements)) {}

  std::int32_t lowerBound() const { return lowerBound_; }
  // One below the lower bound when the array is empty.
  std::int32_t upperBound() const { return lowerBound_ + static_cast<std::int32_t>(elements_.size()) - 1; }
  // An index outside the bounds is a ConversionError.
  const Variant& at(std::int32_t index) const;
  const std::vector<Variant>& elements() const { return elements_; }

 private:
  std::int32_t lowerBound_ = 0;
  std::vector<Variant> elements_;
};

}  // namespace nwclient
