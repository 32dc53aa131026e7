/*
 * Builds the liability consent dialog: a centred memo of warning lines, and on each show the
 * program asks for, the memo takes the window colour and the focus goes to the cancel button.
 */
#include "app/HaftungsZustimmung.h"

#include "framework/Forms.h"
#include "framework/HandlerGuard.h"

#include <QShowEvent>

TFZustimmung::TFZustimmung(QWidget* owner) : QDialog(owner) {
  setupUi(this);
  framework::setDialogButtons(this);
  framework::setFixedBorder(this);
  Memo1->setCentred(true);
  Memo1->setColours(QColor(192, 192, 192), QColor(255, 0, 0));
  for (const char* line :
       {"Achtung !!!", "Sorgen Sie vor der Anwendung des Programms",
        "für eine vollständige Sicherung Ihrer Daten. ", "", "Die Anwendung erfolgt auf eigene Gefahr.",
        "Der Autor haftet  nicht für Schäden, die", "durch die Anwendung dieses Programms", "entstehen."})
    Memo1->addLine(QString::fromUtf8(line));
}

void TFZustimmung::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as restoring a minimised window, so
  // only a show asked for by the program runs FormShow, inside framework::guarded.
  if (!event->spontaneous()) framework::guarded([this] { FormShow(this); });
}

void TFZustimmung::FormShow(QObject*) {
  Memo1->setBackground(palette().color(QPalette::Window));
  // Focus starts on the cancel button rather than on the one that accepts the terms.
  CancelBtn->setFocus();
}
