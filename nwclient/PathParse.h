#pragma once

#include <cstdint>

namespace nwclient {

// Size of each text buffer of the path parse, terminating NUL included.
inline constexpr int kParseBufferSize = 256;

// Result codes of the path parse.
inline constexpr std::int32_t kParseOk = 0;
inline constexpr std::int32_t kParseNoVolumeSeparator = 0x899C;  // no ":" in the text
inline constexpr std::int32_t kParseUnknownVolume = 0x8998;      // no such volume object
inline constexpr std::int32_t kParseTooLong = 0x8836;            // a result does not fit

// The client library's path parse (ordinal 104): splits "VOLUMEOBJECT:path" into the
// server name, the volume name (the volume object's name) and the directory path, from the
// configured volumes; the volume object is compared without regard to ASCII letter case.
// Each buffer holds kParseBufferSize bytes; on failure nothing is written past any of them.
// The connection handle is set to 0: the client keeps no connections.
std::int32_t NWParsePath(const char* path, char* serverName, std::uint32_t* connectionHandle,
                         char* volumeName, char* directoryPath);

}  // namespace nwclient
