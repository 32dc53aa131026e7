#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nwclient {

// A full name taken apart: NDS:\\TREE\Org\Unit\jdoe is tree TREE with the components
// Org, Unit, jdoe (root first). A component's U+F05C stands for a "\" of the name.
struct FullName {
  std::string tree;
  std::vector<std::string> components;

  // nullopt unless the text is "NDS:\\" (any letter case), a tree name and any number of
  // non-empty components, each after one backslash.
  static std::optional<FullName> parse(std::string_view text);

  static std::string rootOf(std::string_view tree);  // NDS:\\TREE
};

// A UNC path taken apart: \\SERVER\VOLUME\a\b. "/" separates like "\"; empty components
// are dropped; U+F05C in a component stands for a "\" of the file's name.
struct UncPath {
  std::string server;
  std::string volume;
  std::vector<std::string> components;

  static std::optional<UncPath> parse(std::string_view text);

  // The server and the volume alone, without taking the rest apart (a walk's paths can be
  // very long); nullopt where parse would give nullopt for want of them.
  static std::optional<std::pair<std::string_view, std::string_view>> volumeOf(std::string_view text);

  // The text after \\SERVER\VOLUME: the path below the volume, as the text spells it.
  static std::string_view below(std::string_view text);
};

}  // namespace nwclient
