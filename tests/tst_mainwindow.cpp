// The main window as the operator first sees it.
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "tests/support/Modal.h"
#include "tests/support/TestClient.h"

#include <QDir>
#include <QLabel>
#include <QtTest>

namespace {
const char* kOneTree = R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/corp.ldif"
)";
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  void afterStart() {
    TestClient client(kOneTree);
    BoxRecorder boxes;
    TForm1 form;
    QVERIFY(boxes.errors.isEmpty());
    QCOMPARE(form.EdContext->text(), QString());
    QVERIFY(!form.ChSub->isChecked());
    QVERIFY(!form.buAusfuehren->isEnabled());
    QCOMPARE(form.buAusfuehren->text(), QString("&Ausfuehren"));
    QCOMPARE(form.buAusfuehren->numGlyphs(), 1);
    QCOMPARE(form.buAusfuehren->glyph().size(), QSize(48, 16));
    QCOMPARE(form.StatusBar1->panelText(0), QString());
    QCOMPARE(form.ListBox1->count(), 0);
    QCOMPARE(form.ListBox1->palette().color(QPalette::Base), form.palette().color(QPalette::Window));
    QVERIFY(form.ListBox1->palette().color(QPalette::Base) != QColor(192, 192, 192));
    QCOMPARE(form.FContext, std::string("NDS:\\\\CORP"));
    QVERIFY(NDK != nullptr);
  }

  void captionHasFiveBlanksBeforeTheDate() {
    TestClient client(kOneTree);
    TForm1 form;
    QCOMPARE(form.windowTitle(),
             QString("Halvorn - User als Owner von Dateien eintragen     19.02.03/Lb."));
  }

  void runButtonAppearanceFollowsIdentity() {
    TestClient client(kOneTree);
    TForm1 form;
    const QPixmap samePicture = form.FRunGlyph->copy();
    form.SetRunButtonGlyph(&samePicture);
    QCOMPARE(form.buAusfuehren->text(), QString("&Abbrechen"));
    QCOMPARE(form.buAusfuehren->numGlyphs(), 3);
    form.SetRunButtonGlyph(form.FCancelGlyph.get());
    QCOMPARE(form.buAusfuehren->text(), QString("&Abbrechen"));
    form.SetRunButtonGlyph(form.FRunGlyph.get());
    QCOMPARE(form.buAusfuehren->text(), QString("&Ausfuehren"));
    QCOMPARE(form.buAusfuehren->numGlyphs(), 1);
  }

  void windowCannotBeResizedNorMinimised() {
    TestClient client(kOneTree);
    TForm1 form;
    QCOMPARE(form.size(), QSize(467, 300));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowSystemMenuHint);
  }

  void everyTextIsWhole() {
    TestClient client(kOneTree);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QLabel* label : form.findChildren<QLabel*>()) {
      if (label->text().isEmpty() || label->parent() == form.StatusBar1) continue;
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(needed <= label->width(),
               qPrintable(QString("'%1' needs %2 pixels, has %3").arg(label->text()).arg(needed).arg(label->width())));
      QVERIFY2(label->fontMetrics().height() <= label->height() + 1, qPrintable(label->text()));
    }
    const int checkText = form.ChSub->fontMetrics().horizontalAdvance(form.ChSub->text());
    QVERIFY2(checkText + 20 <= form.ChSub->width(), "check box text is cut");
    if (const QByteArray dir = qgetenv("HALVORN_SCREENSHOTS"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(dir));
      form.grab().save(QString::fromLocal8Bit(dir) + "/mainwindow.png");
    }
  }

  void noTreeAttachedShowsOneErrorAndTheWindow() {
    TestClient client("");
    BoxRecorder boxes;
    TForm1 form;
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains("keinem Verzeichnisbaum"), qPrintable(boxes.errors[0]));
    QVERIFY(NDK != nullptr);
    QCOMPARE(NDK->FTreeRoot, std::string());
    QCOMPARE(form.FContext, std::string());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
