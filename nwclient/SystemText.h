#pragma once

#include <optional>
#include <string>

namespace nwclient {

// What a system error means, in the words of the program's messages.
std::string systemErrorText(int error);

class UniqueFd;

// A regular file opened for reading; an invalid descriptor with `problem` saying why not
// (missing, no permission, a folder, a device, a pipe ...). Never blocks on a pipe or a device.
UniqueFd openRegularFile(const std::string& path, std::string& problem);

// The whole content of a regular file; nullopt with `problem` saying why not (missing, no
// permission, a folder, a device, a pipe ...). Never blocks on a pipe or a device.
std::optional<std::string> readRegularFile(const std::string& path, std::string& problem);

}  // namespace nwclient
