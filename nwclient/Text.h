#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

// Directory names compare without regard to letter case: ASCII letters always, other
// letters too where the text is valid UTF-8.
std::string foldCase(std::string_view text);
// Only A-Z (a-z) change: for names that are ASCII by definition (attribute types,
// keywords, the controls' class names and aliases).
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

std::vector<std::string> split(std::string_view text, char separator);

// A "\" cannot stand inside one component of a UNC path or a full name, so a name that
// holds one travels with U+F05C in its place, as other file servers map it. So that every
// name comes back exactly, a U+F05C or U+F05D of the name itself travels as U+F05D
// followed by that character: unmapBackslashes(mapBackslashes(x)) == x for any bytes.
inline constexpr std::string_view kMappedBackslash = "\xEF\x81\x9C";
inline constexpr std::string_view kMappingEscape = "\xEF\x81\x9D";
std::string mapBackslashes(std::string_view name);
std::string unmapBackslashes(std::string_view name);

}  // namespace nwclient
