#pragma once

#include <QString>

namespace resources {

// The picture of class image index `index` (0..9, nwclient::classImageIndex): the one
// list both the class image list and the browse view take their pictures from.
QString classIcon(int index);

}  // namespace resources
