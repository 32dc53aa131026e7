#include "nwclient/NameForms.h"

#include "nwclient/PathParse.h"
#include "nwclient/Text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nwclient {

std::string toDottedName(const std::string& fullName) {
  std::string result;
  if (fullName.empty()) return result;
  if (fullName.find('.') != std::string::npos) return fullName;
  std::string work = fullName;
  if (const auto pair = work.find("\\\\"); pair != std::string::npos) work.erase(0, pair + 2);
  if (const auto first = work.find('\\'); first != std::string::npos) work.erase(0, first + 1);
  work += '\\';
  for (std::size_t at; (at = work.find('\\')) != std::string::npos;) {
    result = "." + work.substr(0, at) + result;
    work.erase(0, at + 1);
  }
  if (!result.empty() && result.front() == '.') result.erase(0, 1);
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

int classImageIndex(const std::string& className) {
  struct Row {
    const char* name;  // upper case already
    int index;
  };
  static constexpr std::array<Row, 10> rows{{{"USER", 1},
                                             {"ORGANIZATIONAL UNIT", 2},
                                             {"GROUP", 3},
                                             {"ORGANIZATION", 4},
                                             {"ORGANIZATIONAL ROLE", 5},
                                             {"ROOT", 6},
                                             {"TOP", 6},
                                             {"TREE", 7},
                                             {"TEMPLATE", 8},
                                             {"VOLUME", 9}}};
  // Class names compare with the ASCII letters a-z upper-cased, nothing else.
  const std::string upper = asciiUpper(className);
  for (const Row& row : rows)
    if (upper == row.name) return row.index;
  return 0;
}

std::string resolveHomePath(const std::string& value) {
  if (value.rfind("\\\\", 0) == 0) return value;
  // Blanks at the ends and around the separating comma are layout; every other blank is
  // part of a name ("home\Anna Schmidt").
  std::string s = value;
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (const auto comma = s.find(','); comma != std::string::npos) {
    std::size_t after = comma + 1;
    while (after < s.size() && s[after] == ' ') ++after;
    std::size_t before = comma;
    while (before > 0 && s[before - 1] == ' ') --before;
    s.replace(before, after - before, ",");
  }
  for (char& c : s)
    if (c == '/') c = '\\';
  if (const auto at = s.find(",\\"); at != std::string::npos) s.erase(at + 1, 1);
  const auto comma = s.find(',');
  if (comma == std::string::npos) return {};  // no volume, no path: nothing to resolve
  s[comma] = ':';
  s.erase(0, std::min<std::size_t>(6, s.size()));
  if (const auto first = s.find('\\'); first != std::string::npos) s.erase(0, first + 1);
  for (;;) {
    const auto backslash = s.find('\\');
    const auto colon = s.find(':');
    if (backslash == std::string::npos || colon == std::string::npos || colon < backslash) break;
    s.erase(0, backslash + 1);
  }

  std::array<char, kParseBufferSize> server{};
  std::array<char, kParseBufferSize> volume{};
  std::array<char, kParseBufferSize> directory{};
  std::uint32_t connection = 0;
  if (NWParsePath(s.c_str(), server.data(), &connection, volume.data(), directory.data()) != 0) return {};
  auto text = [](const std::array<char, kParseBufferSize>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  };
  s = "\\\\" + text(server) + "\\" + text(volume) + "\\" + text(directory);

  // The volume object's name is the server's, a separator and the volume's: cut the server
  // off and turn the separator into the share's backslash.
  s.erase(0, 2);
  const auto first = s.find('\\');
  if (first == std::string::npos) return {};
  const std::size_t p = first + 1;
  s.erase(0, p);
  if (s.size() < p) return {};
  s[p - 1] = '\\';
  return "\\\\" + s;
}

// A "/" separates like a "\\" in a UNC path, as everywhere else the path is taken apart.
std::string volumeRoot(const std::string& path) {
  int separators = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    if ((path[i] == '\\' || path[i] == '/') && ++separators == 4) return path.substr(0, i);
  return path;
}

}  // namespace nwclient
