#include "ndk/treeSelect_u.h"

#include "framework/Forms.h"

TTreeSelect::TTreeSelect(QWidget* owner) : QDialog(owner) {
  setupUi(this);
  // What the operator types is the tree's name as typed; completion must not change its
  // letter case.
  ComboBox1->setCompleter(nullptr);
  // OK first: Return and Space answer the preselected tree at once; Tab leads to the name.
  setTabOrder(Button1, ComboBox1);
  Button1->setFocus();
  framework::setDialogButtons(this, true);
  framework::setFixedBorder(this);
  framework::centreOnScreen(this);
}
