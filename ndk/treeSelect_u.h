#pragma once

#include "ui_treeSelect_u.h"

#include <QDialog>

// The tree selection dialog: the attached trees in ComboBox1, the first preselected; the
// operator may also type a name. A form without code of its own.
class TTreeSelect : public QDialog, public Ui::TTreeSelect {
  Q_OBJECT

 public:
  explicit TTreeSelect(QWidget* owner);
};
