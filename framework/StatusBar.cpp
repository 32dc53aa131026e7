#include "framework/StatusBar.h"

#include <QHBoxLayout>

namespace framework {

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
  auto* label = new QLabel(this);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  label->setAlignment(alignment);
  label->setContentsMargins(2, 0, 2, 0);
  label->setMinimumWidth(width);
  layout_->addWidget(label, 1);
  panels_.push_back(label);
}

}  // namespace framework
