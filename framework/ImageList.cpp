/*
 * Reads pictures into slots of one size, stretching any other size to fit. A file that fails to
 * load still takes its slot, so indices stay in step with the file list.
 */
#include "framework/ImageList.h"

namespace framework {

ImageList::ImageList(QObject* owner, QSize size, const QStringList& files) : QObject(owner), size_(size) {
  for (const QString& file : files) {
    QPixmap picture(file);
    if (!picture.isNull() && picture.size() != size_)
      picture = picture.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(picture);
  }
}

QPixmap ImageList::copyImage(int index) const {
  if (index >= 0 && index < count() && !images_[index].isNull()) return images_[index].copy();
  QPixmap blank(size_);
  blank.fill(Qt::transparent);
  return blank;
}

}  // namespace framework
