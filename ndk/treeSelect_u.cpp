#include "ndk/treeSelect_u.h"

#include "framework/Forms.h"

TTreeSelect::TTreeSelect(QWidget* owner) : QDialog(owner) {
  setupUi(this);
  framework::setDialogButtons(this, true);
  framework::setFixedBorder(this);
  framework::centreOnScreen(this);
}
