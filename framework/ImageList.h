#pragma once

#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <vector>

namespace framework {

// A list of equally sized pictures read out by index, as the form framework's image list.
class ImageList : public QObject {
  Q_OBJECT

 public:
  // Loads each file (usually a resource path); a picture of another size is scaled to fit.
  ImageList(QObject* owner, QSize size, const QStringList& files);

  QSize imageSize() const { return size_; }
  int count() const { return static_cast<int>(images_.size()); }

  // A new bitmap of the list's size holding image `index`; an index out of range gives
  // an empty (transparent) bitmap, as copying a missing image did.
  QPixmap copyImage(int index) const;

 private:
  QSize size_;
  std::vector<QPixmap> images_;
};

}  // namespace framework
