#pragma once

#include "ui_HalvornAusfuehren.h"

#include <QDialog>

// The confirmation dialog: the caller writes what the run will do into Memo1; "Ja" runs it.
class TFAusfuehren : public QDialog, public Ui::TFAusfuehren {
  Q_OBJECT

 public:
  explicit TFAusfuehren(QWidget* owner);
};
