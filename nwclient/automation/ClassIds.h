#pragma once

// The controls' own class identifiers. Hosts create components by these; the client
// registers its components under them, and tests register recording fakes the same way.
namespace nwclient::classid {

inline constexpr const char* NWSess = "{EC747AE4-8EF6-11D0-B375-0000E20315E2}";
inline constexpr const char* NWDir = "{4F021AE3-9E98-11D0-A808-00C04FDCD94A}";
inline constexpr const char* NWVolAdm = "{EBE2FDAD-6C8F-11D1-A149-00401C6047E4}";
inline constexpr const char* NWBrowse = "{E1CE1308-933E-11D2-A9E3-8287644B6D5E}";
inline constexpr const char* NWUsrGrp = "{8650EBA6-6CBB-11D2-A9E0-00E02C0159F9}";

}  // namespace nwclient::classid
