#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

// Directory names compare without regard to letter case: ASCII letters always, other
// letters too where the text is valid UTF-8.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

std::vector<std::string> split(std::string_view text, char separator);

// A "\" cannot stand inside one component of a UNC path or a full name, so a name that
// holds one travels with U+F05C in its place, as other file servers map it.
inline constexpr std::string_view kMappedBackslash = "\xEF\x81\x9C";
std::string mapBackslashes(std::string_view name);
std::string unmapBackslashes(std::string_view name);

}  // namespace nwclient
