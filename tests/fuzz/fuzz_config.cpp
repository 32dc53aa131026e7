// The client configuration on any bytes: parsed, or refused with a ConfigurationError.
#include "nwclient/Configuration.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    nwclient::Configuration::parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                   "client.toml");
  } catch (const nwclient::ConfigurationError&) {
  }
  return 0;
}
