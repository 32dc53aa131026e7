// The pictures are compiled into this library by qt_add_resources.
#include "resources/ClassIcons.h"

#include <array>

namespace resources {

QString classIcon(int index) {
  static constexpr std::array<const char*, 10> files{"object", "user", "unit", "group",    "organization",
                                                     "role",   "top",  "tree", "template", "volume"};
  const std::size_t at =
      index >= 0 && static_cast<std::size_t>(index) < files.size() ? static_cast<std::size_t>(index) : 0;
  return QStringLiteral(":/classes/%1.png").arg(QLatin1String(files[at]));
}

}  // namespace resources
