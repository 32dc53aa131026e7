#include "framework/StatusBar.h"

#include <QHBoxLayout>
#include <QPainter>

namespace framework {
namespace {

// A panel as the form framework drew it: sunken by one pixel on all four sides, shadow
// above and left, light below and right. Styles draw a label's panel frame as they see
// fit, some with its vertical edges only.
class SunkenPanel : public QLabel {
 public:
  explicit SunkenPanel(QWidget* parent) : QLabel(parent) { setContentsMargins(3, 1, 3, 1); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    QPainter painter(this);
    const QRect edge = rect();
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
  }
};

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QFrame(parent), layout_(new QHBoxLayout(this)) {
  layout_->setContentsMargins(0, 2, 0, 0);
  layout_->setSpacing(2);
}

void StatusBar::addPanel(int width, Qt::Alignment alignment) {
  if (!panels_.empty()) {
    // The panel before is no longer the last: it keeps its own width.
    QLabel* previous = panels_.back();
    previous->setFixedWidth(previous->minimumWidth());
    layout_->setStretch(static_cast<int>(panels_.size()) - 1, 0);
  }
  auto* label = new SunkenPanel(this);
  label->setAlignment(alignment);
  label->setMinimumWidth(width);
  layout_->addWidget(label, 1);
  panels_.push_back(label);
}

}  // namespace framework
