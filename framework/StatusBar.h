#pragma once

#include <QFrame>
#include <QLabel>
#include <vector>

class QHBoxLayout;

namespace framework {

// A status bar of panels, as the form framework had it: each panel has a width, and the
// last one fills the rest of the bar.
class StatusBar : public QFrame {
  Q_OBJECT

 public:
  explicit StatusBar(QWidget* parent = nullptr);

  void addPanel(int width, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
  QString panelText(int index) const { return panels_.at(index)->text(); }
  void setPanelText(int index, const QString& text) { panels_.at(index)->setText(text); }

 private:
  QHBoxLayout* layout_;
  std::vector<QLabel*> panels_;
};

}  // namespace framework
