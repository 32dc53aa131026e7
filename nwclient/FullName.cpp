/*
 * Takes apart the two kinds of names the client handles: a directory full name under "NDS:\\" and
 * a UNC path. Components of both have U+F05C mapped back to "\" through unmapBackslashes. volumeOf
 * and below read only the server and volume part of a UNC path, and they return views into the
 * text unchanged.
 */
#include "nwclient/FullName.h"

#include "nwclient/Text.h"

namespace nwclient {

std::optional<FullName> FullName::parse(std::string_view text) {
  constexpr std::string_view prefix = "NDS:\\\\";
  // The prefix alone, "NDS:\\", has no tree and is refused, as is text with any other beginning.
  if (text.size() <= prefix.size() || !equalsIgnoringCase(text.substr(0, prefix.size()), prefix))
    return std::nullopt;
  std::vector<std::string> parts = split(text.substr(prefix.size()), '\\');
  // Any empty part between backslashes rejects the whole name rather than being dropped.
  for (const std::string& part : parts)
    if (part.empty()) return std::nullopt;
  FullName name;
  name.tree = parts.front();
  // The tree name is kept as it stands; only the components are unmapped.
  for (std::size_t i = 1; i < parts.size(); ++i) name.components.push_back(unmapBackslashes(parts[i]));
  return name;
}

std::string FullName::rootOf(std::string_view tree) { return "NDS:\\\\" + std::string(tree); }

std::optional<UncPath> UncPath::parse(std::string_view text) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.size() < 2 || !separator(text[0]) || !separator(text[1])) return std::nullopt;
  std::vector<std::string> parts;
  std::string current;
  for (char c : text.substr(2)) {
    if (separator(c)) {
      if (!current.empty()) parts.push_back(unmapBackslashes(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(unmapBackslashes(current));
  // The server and the volume must follow the two leading separators directly.
  if (parts.size() < 2 || separator(text.size() > 2 ? text[2] : '\\')) return std::nullopt;
  UncPath path;
  path.server = parts[0];
  path.volume = parts[1];
  path.components.assign(parts.begin() + 2, parts.end());
  return path;
}

std::optional<std::pair<std::string_view, std::string_view>> UncPath::volumeOf(std::string_view text) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Refuses exactly what parse refuses for want of a server and volume: a third leading separator,
  // a NUL, or text too short.
  if (text.size() < 3 || !separator(text[0]) || !separator(text[1]) || separator(text[2]) ||
      text.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::size_t at = 2;
  std::string_view parts[2];
  // Runs of separators between the server and the volume are skipped, so "\\SRV//VOL" gives SRV
  // and VOL.
  for (std::string_view& part : parts) {
    while (at < text.size() && separator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !separator(text[at])) ++at;
    part = text.substr(start, at - start);
    if (part.empty()) return std::nullopt;
  }
  return std::make_pair(parts[0], parts[1]);
}

std::string_view UncPath::below(std::string_view text) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Example: "\\SRV\VOL\a\b" skips "\\", then SRV, then "\" and VOL, leaving "\a\b" with its
  // leading separator; "\\SRV\VOL" gives "".
  std::size_t at = std::min<std::size_t>(2, text.size());
  for (int part = 0; part < 2; ++part) {
    while (at < text.size() && separator(text[at])) ++at;
    while (at < text.size() && !separator(text[at])) ++at;
  }
  return text.substr(at);
}

}  // namespace nwclient
