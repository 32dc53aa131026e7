#pragma once

#include "ui_HaftungsZustimmung.h"

#include <QDialog>

// The consent dialog: the operator accepts the legal terms ("Ja") or not.
class TFZustimmung : public QDialog, public Ui::TFZustimmung {
  Q_OBJECT

 public:
  explicit TFZustimmung(QWidget* owner);

  void FormShow(QObject* Sender);

 protected:
  void showEvent(QShowEvent* event) override;
};
