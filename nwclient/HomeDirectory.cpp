/*
 * Turns raw "Home Directory" attribute values into the form the directory control returns. The
 * forms are tried in order: a UNC path kept as it is, then a volume DN reference, then a local
 * path under a configured volume. A value that matches none of these is returned unchanged.
 */
#include "nwclient/HomeDirectory.h"

#include "nwclient/Client.h"
#include "nwclient/Text.h"
#include "nwclient/Tree.h"

#include <cctype>
#include <optional>

namespace nwclient {
namespace {

// The DN ends at the first "#digits#" (the name space number); the path may hold "#" too.
std::optional<std::string> fromVolumeReference(const std::string& raw, Tree& tree) {
  // Each "#" is tried as the start of "#digits#". For "cn=V,o=Org#0#home\jdoe", the first hash
  // qualifies, the DN is "cn=V,o=Org" and the path is "home\jdoe".
  for (std::size_t hash = raw.find('#'); hash != std::string::npos; hash = raw.find('#', hash + 1)) {
    std::size_t end = hash + 1;
    while (end < raw.size() && std::isdigit(static_cast<unsigned char>(raw[end]))) ++end;
    if (end == hash + 1 || end >= raw.size() || raw[end] != '#') continue;
    std::optional<std::string> volume = tree.fullNameOf(raw.substr(0, hash));
    // Only the first qualifying "#" is used: if the tree knows no full name for that DN, later
    // hashes are not tried and the local-path form is tried next.
    if (!volume) return std::nullopt;
    return *volume + "," + raw.substr(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> fromLocalPath(const std::string& raw, const Client& client) {
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  const std::vector<std::string> parts = split(raw, '/');
  for (const std::string& part : parts)
    if (part == "." || part == "..") return std::nullopt;  // never guess what it leads to
  for (const auto& volume : client.volumes()) {
    const std::string& root = volume->config().path;
    std::string prefix = root;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (raw.compare(0, prefix.size(), prefix) != 0) continue;
    // The match must end at a component boundary: root "/srv/vol" does not claim "/srv/vol2",
    // while root "/" claims every absolute path.
    if (raw.size() > prefix.size() && raw[prefix.size()] != '/' && prefix != "/") continue;
    std::string unc = volume->config().unc;
    for (const std::string& part : split(raw.substr(prefix.size()), '/'))
      if (!part.empty()) unc += '\\' + mapBackslashes(part);
    // The first matching volume wins, in the order client.volumes() lists them.
    return unc;
  }
  return std::nullopt;
}

}  // namespace

std::string homeDirectoryValue(const std::string& raw, Tree& tree, const Client& client) {
  if (raw.rfind("\\\\", 0) == 0) return raw;
  if (std::optional<std::string> value = fromVolumeReference(raw, tree)) return *value;
  if (std::optional<std::string> value = fromLocalPath(raw, client)) return *value;
  return raw;
}

std::vector<std::string> homeDirectoryValues(std::vector<std::string> primary,
                                             std::vector<std::string> fallback, Tree& tree,
                                             const Client& client) {
  // The fallback is used only when the primary attribute has no values at all; the two lists are
  // never merged.
  std::vector<std::string> found = primary.empty() ? std::move(fallback) : std::move(primary);
  for (std::string& value : found) value = homeDirectoryValue(value, tree, client);
  return found;
}

}  // namespace nwclient
