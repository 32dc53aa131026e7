#pragma once

#include <string>

namespace nwclient {

// The conversions between the directory's name forms and file-system paths. They touch no
// control and no state of their own; the directory-access object offers them as its
// members, and the command-line tool uses them directly.

// NDS:\\TREE\Org\Unit\jdoe -> jdoe.Unit.Org; a text holding a "." is a dotted name already.
std::string toDottedName(const std::string& fullName);

// The index of a class's picture (0..9) in the class image list; 0 for unknown classes.
int classImageIndex(const std::string& className);
inline constexpr int kClassImageCount = 10;

// A "Home Directory" value -> \\SERVER\VOLUME\path, through the client library's path
// parse; a value beginning with two backslashes comes back unchanged, one that cannot be
// resolved as the empty text.
std::string resolveHomePath(const std::string& value);

// \\SERVER\VOLUME\path -> \\SERVER\VOLUME: the text before the fourth separator.
std::string volumeRoot(const std::string& path);

}  // namespace nwclient
