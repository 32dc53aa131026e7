/*
 * Splits "VOLUMEOBJECT:path" from the configured volumes of the running client instead of asking a
 * server. The text before the first colon picks the volume; its server and object names and the
 * rest of the text fill the caller's buffers.
 */
#include "nwclient/PathParse.h"

#include "nwclient/Client.h"
#include "nwclient/Workstation.h"

#include <cstring>
#include <string_view>

namespace nwclient {
namespace {

// Strictly less leaves room for the NUL: 255 bytes fit, 256 do not.
bool fits(std::string_view text) { return text.size() < static_cast<std::size_t>(kParseBufferSize); }

void copy(std::string_view text, char* buffer) {
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

}  // namespace

std::int32_t NWParsePath(const char* path, char* serverName, std::uint32_t* connectionHandle,
                         char* volumeName, char* directoryPath) {
  // A null argument is reported with the no-separator code.
  if (!path || !serverName || !connectionHandle || !volumeName || !directoryPath)
    return kParseNoVolumeSeparator;
  const std::string_view text(path);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return kParseNoVolumeSeparator;
  // Without a started client every volume is unknown.
  const std::shared_ptr<Client> client = Workstation::clientIfStarted();
  Volume* volume = client ? client->volumeByObject(text.substr(0, colon)) : nullptr;
  if (!volume) return kParseUnknownVolume;
  const std::string_view server = volume->config().server;
  const std::string_view object = volume->config().object;
  // Everything after the first colon, further colons included, is the directory.
  const std::string_view directory = text.substr(colon + 1);
  // All three lengths are checked before any copy.
  if (!fits(server) || !fits(object) || !fits(directory)) return kParseTooLong;
  copy(server, serverName);
  copy(object, volumeName);
  copy(directory, directoryPath);
  *connectionHandle = 0;
  return kParseOk;
}

}  // namespace nwclient
