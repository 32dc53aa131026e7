#pragma once

#include <stdexcept>
#include <string>

namespace nwclient {

// A component's failure. Its text is the component's own description of what failed,
// on which object or path, and why; it is shown to the operator as it stands.
class ControlError : public std::runtime_error {
 public:
  explicit ControlError(const std::string& description) : std::runtime_error(description) {}
};

// A value that cannot be converted to the type asked for.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace nwclient
