/*
 * Builds the run confirmation dialog with a centred memo that the caller fills before exec.
 */
#include "app/HalvornAusfuehren.h"

#include "framework/Forms.h"

TFAusfuehren::TFAusfuehren(QWidget* owner) : QDialog(owner) {
  setupUi(this);
  framework::setDialogButtons(this);
  framework::setFixedBorder(this);
  Memo1->setCentred(true);
  Memo1->setColours(QColor(192, 192, 192), QColor(0, 0, 0));
}
