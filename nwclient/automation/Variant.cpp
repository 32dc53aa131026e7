/*
 * Implements the conversions of an automation value held in a std::variant whose alternatives
 * follow the order of Variant::Type, so the alternative's index is the type. Each conversion
 * switches on that type and accepts only the forms automation allows. Any other case goes to
 * raise, which never returns: an Error value throws a ControlError with its stored description,
 * and any other mismatch throws a ConversionError naming the type. Arrays are held through a
 * shared pointer to a const VariantArray, whose at() maps indices through the array's lower bound.
 */
#include "nwclient/automation/Variant.h"

#include "nwclient/automation/ControlError.h"

#include <charconv>

namespace nwclient {

// The array moves into a shared const block, so a copy of this Variant copies only the pointer.
Variant::Variant(VariantArray value) : value_(std::make_shared<const VariantArray>(std::move(value))) {}

Variant::Variant(DispatchPtr value) : value_(std::move(value)) {}

// A default Variant holds std::monostate, the Empty type. null stores NullValue, which none of the
// conversions below accept.
Variant Variant::null() {
  Variant v;
  v.value_ = NullValue{};
  return v;
}

Variant Variant::error(std::string description) {
  Variant v;
  v.value_ = ErrorValue{std::move(description)};
  return v;
}

// Error is checked first, so a stored failure surfaces with its own description rather than as a
// type mismatch. For example, toInteger on an Error value throws ControlError.
void Variant::raise(const char* wanted) const {
  if (type() == Type::Error) throw ControlError(std::get<ErrorValue>(value_).description);
  throw ConversionError("Ungültige Variant-Typumwandlung: " + typeName() + " ist " + wanted + ".");
}

// This holds only while the variant's alternatives keep the enum's order: monostate is 0 (Empty)
// and ErrorValue is 7 (Error).
Variant::Type Variant::type() const { return static_cast<Type>(value_.index()); }

std::string Variant::typeName() const {
  switch (type()) {
    case Type::Empty:
      return "Empty";
    case Type::Null:
      return "Null";
    case Type::Boolean:
      return "Boolean";
    case Type::Integer:
      return "Integer";
    case Type::Text:
      return "String";
    case Type::Array:
      return "Array";
    case Type::Dispatch:
      return "Dispatch";
    case Type::Error:
      return "Error";
  }
  return "?";
}

std::string Variant::toText() const {
  switch (type()) {
    case Type::Empty:
      return {};
    case Type::Boolean:
      return std::get<bool>(value_) ? "True" : "False";
    case Type::Integer:
      return std::to_string(std::get<std::int32_t>(value_));
    case Type::Text:
      return std::get<std::string>(value_);
    default:
      raise("kein Text");
  }
}

std::int32_t Variant::toInteger() const {
  switch (type()) {
    case Type::Empty:
      return 0;
    case Type::Boolean:
      // True converts to -1, as automation represents it, and toBoolean turns -1 back into true.
      return std::get<bool>(value_) ? -1 : 0;
    case Type::Integer:
      return std::get<std::int32_t>(value_);
    case Type::Text: {
      const std::string& text = std::get<std::string>(value_);
      std::int32_t result = 0;
      // from_chars takes a leading minus but no plus sign or spaces, and the whole text must be
      // consumed within 32 bits. So "42" gives 42, while "42a", " 42", "" and "3000000000" all
      // throw.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
      if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return result;
      throw ConversionError("Ungültige Variant-Typumwandlung: '" + text + "' ist keine Zahl.");
    }
    default:
      raise("keine Zahl");
  }
}

bool Variant::toBoolean() const {
  switch (type()) {
    case Type::Empty:
      return false;
    case Type::Boolean:
      return std::get<bool>(value_);
    case Type::Integer:
      // Any nonzero integer is true, so both 1 and -1 convert to true.
      return std::get<std::int32_t>(value_) != 0;
    default:
      raise("kein Wahrheitswert");
  }
}

DispatchPtr Variant::toDispatch() const {
  if (type() != Type::Dispatch) raise("keine Automatisierungsschnittstelle");
  return std::get<DispatchPtr>(value_);
}

// The returned reference points into the shared array. It stays valid only while some Variant
// still holds that array.
const VariantArray& Variant::toArray() const {
  if (type() != Type::Array) raise("kein Array");
  return *std::get<std::shared_ptr<const VariantArray>>(value_);
}

const Variant& VariantArray::at(std::int32_t index) const {
  // The offset is computed in 64 bits, so subtracting the bound cannot overflow. With lowerBound 1
  // and three elements, index 3 gives offset 2, while index 0 gives -1 and throws.
  const std::int64_t offset = std::int64_t{index} - lowerBound_;
  if (offset < 0 || offset >= static_cast<std::int64_t>(elements_.size()))
    throw ConversionError("Array-Index " + std::to_string(index) + " außerhalb der Grenzen.");
  return elements_[static_cast<std::size_t>(offset)];
}

}  // namespace nwclient
