// The consent and confirmation dialogs in front of a run.
#include "app/HaftungsZustimmung.h"
#include "app/HalvornAusfuehren.h"
#include "framework/Application.h"
#include "tests/support/Modal.h"

#include <QLabel>
#include <QScrollBar>
#include <QtTest>

namespace {

// Builds a Dialog under a parent widget, shows it modally and answers it in one of five ways given
// by how: "return", "escape", "close", "ja", or anything else, which clicks CancelBtn. It returns
// exec()'s result, QDialog::Accepted or QDialog::Rejected. The optional pointers receive the memo
// background, the dialog's window colour and the object name of the focused widget, all read while
// the dialog is up.
template <class Dialog>
int answer(const QString& how, QColor* memo = nullptr, QColor* face = nullptr, QString* focus = nullptr) {
  QWidget owner;
  Dialog dialog(&owner);
  // The handler is registered before exec() because exec() blocks until the dialog closes.
  // Everything inside runs while the dialog is modal, which is when the focused widget belongs to
  // it.
  whenModal([&](QWidget* modal) {
    if (memo) *memo = dialog.Memo1->background();
    if (face) *face = dialog.palette().color(QPalette::Window);
    // focusWidget() may be null, in which case focus is left as the caller set it and the caller's
    // comparison fails.
    if (focus && QApplication::focusWidget()) *focus = QApplication::focusWidget()->objectName();
    // Return and Escape go to whichever widget holds focus, so their effect depends on the
    // dialog's starting focus. Return on a focused Nein button rejects; on a focused Ja button it
    // accepts.
    if (how == "return")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else if (how == "escape")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == "close")
      modal->close();
    else if (how == "ja")
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    else
      QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  // Accepted is 1 and Rejected is 0, matching the ok and cancel values used in results_data.
  return dialog.exec();
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  // Each row pairs a dialog with an answer and the exec() result expected: consent true picks
  // TFZustimmung and false picks TFAusfuehren. The two Return rows expect opposite results because
  // the consent dialog starts with focus on CancelBtn and the confirmation on OKBtn.
  void results_data() {
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
    QTest::newRow("consent: Return answers Nein") << true << "return" << cancel;
    QTest::newRow("consent: Escape") << true << "escape" << cancel;
    QTest::newRow("consent: close box") << true << "close" << cancel;
    QTest::newRow("consent: Ja") << true << "ja" << ok;
    QTest::newRow("consent: Nein") << true << "nein" << cancel;
    QTest::newRow("confirmation: Return answers Ja") << false << "return" << ok;
    QTest::newRow("confirmation: Escape") << false << "escape" << cancel;
    QTest::newRow("confirmation: close box") << false << "close" << cancel;
    QTest::newRow("confirmation: Abbrechen") << false << "nein" << cancel;
  }

  void results() {
    QFETCH(bool, consent);
    QFETCH(QString, how);
    QFETCH(int, result);
    // The ternary picks the template instance at run time; both dialogs go through the same answer
    // helper.
    QCOMPARE(consent ? answer<TFZustimmung>(how) : answer<TFAusfuehren>(how), result);
  }

  // The terms memo must blend into the dialog, so its background equals the window colour. Focus
  // starts on CancelBtn, so a bare Return declines.
  void consentShowsItsTermsOnTheDialogsFace() {
    QColor memo, face;
    QString focus;
    answer<TFZustimmung>("nein", &memo, &face, &focus);
    QCOMPARE(memo, face);
    QCOMPARE(focus, QString("CancelBtn"));
    QWidget owner;
    TFZustimmung dialog(&owner);
    // The lines are compared verbatim, so the trailing blank in the third line, the empty fourth
    // line and the double blank in the sixth all count.
    QCOMPARE(dialog.Memo1->lines(),
             (QStringList{"Achtung !!!", "Sorgen Sie vor der Anwendung des Programms",
                          QString::fromUtf8("für eine vollständige Sicherung Ihrer Daten. "), "",
                          "Die Anwendung erfolgt auf eigene Gefahr.",
                          QString::fromUtf8("Der Autor haftet  nicht für Schäden, die"),
                          "durch die Anwendung dieses Programms", "entstehen."}));
    QCOMPARE(dialog.Memo1->palette().color(QPalette::Text), QColor(255, 0, 0));
    QCOMPARE(dialog.windowTitle(), QString("Rechtliche Bedingungen"));
    QCOMPARE(dialog.size(), QSize(257, 183));
    QCOMPARE(dialog.OKBtn->text(), QString("Ja"));
    QCOMPARE(dialog.CancelBtn->text(), QString("Nein"));
    QCOMPARE(dialog.Label1->text(), QString("Ich stimme diesen Bedingungen zu."));
  }

  // The eight lines of the terms fit the memo: no scroll bar hides one of them.
  void theConsentMemoShowsEveryLineWithoutScrolling() {
    QWidget owner;
    TFZustimmung dialog(&owner);
    // Scroll bar visibility and range only settle after the dialog is shown, exposed and its
    // pending layout events processed.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();
    QCOMPARE(dialog.Memo1->lines().size(), 8);
    QVERIFY(!dialog.Memo1->verticalScrollBar()->isVisible());
    // A maximum of 0 means there is no scroll range at all, which also catches a scroll bar that
    // exists but is merely hidden.
    QCOMPARE(dialog.Memo1->verticalScrollBar()->maximum(), 0);
  }

  // Unlike the consent dialog, the confirmation keeps an explicit silver memo (192, 192, 192) in
  // black text, starts empty, and gives focus to OKBtn so Return confirms.
  void confirmationKeepsItsSilverMemo() {
    QColor memo;
    QString focus;
    answer<TFAusfuehren>("nein", &memo, nullptr, &focus);
    QCOMPARE(memo, QColor(192, 192, 192));
    QCOMPARE(focus, QString("OKBtn"));
    QWidget owner;
    TFAusfuehren dialog(&owner);
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QCOMPARE(dialog.size(), QSize(257, 179));
    QCOMPARE(dialog.Memo1->palette().color(QPalette::Text), QColor(0, 0, 0));
    QCOMPARE(dialog.CancelBtn->text(), QString("Abbrechen"));
    QCOMPARE(dialog.Label1->text(), QString::fromUtf8("Die Aktualisierung soll jetzt durchgeführt werden"));
    QVERIFY(dialog.Memo1->lines().isEmpty());
  }

  // Every label in both dialogs must show its text without clipping: the text's pixel advance may
  // not exceed the label width. A failure message names the offending text.
  void everyTextIsWhole() {
    QWidget owner;
    TFZustimmung consent(&owner);
    TFAusfuehren confirmation(&owner);
    for (QDialog* dialog : {static_cast<QDialog*>(&consent), static_cast<QDialog*>(&confirmation)})
      for (QLabel* label : dialog->findChildren<QLabel*>())
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
    // The memo's viewport only has its real width once the dialog is shown and exposed.
    consent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&consent));
    // Each line of the terms stands on one line of the memo, none wraps.
    const int room =
        consent.Memo1->viewport()->width() - 2 * int(consent.Memo1->document()->documentMargin());
    for (const QString& line : consent.Memo1->lines())
      QVERIFY2(consent.Memo1->fontMetrics().horizontalAdvance(line) <= room,
               qPrintable(QString("%1: %2 > %3")
                              .arg(line)
                              .arg(consent.Memo1->fontMetrics().horizontalAdvance(line))
                              .arg(room)));
  }
};

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
