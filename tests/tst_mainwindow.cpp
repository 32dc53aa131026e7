// The main window as the operator first sees it.
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "tests/support/Modal.h"
#include "tests/support/TestClient.h"

#include "halvorn_version.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/Registry.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QtTest>
#include <map>

namespace {
// One tree named CORP, read from the corp.ldif fixture.
const char* kOneTree = R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/corp.ldif"
)";

// Builds one [[tree]] table per name, all reading the same fixture, so only the number of trees
// differs.
std::string trees(std::initializer_list<const char*> names) {
  std::string toml;
  for (const char* name : names)
    toml += std::string("[[tree]]\nname = \"") + name + "\"\nsource = \"ldif:@FIXTURES@/corp.ldif\"\n";
  return toml;
}

// The colour most of the widget's pixels are painted in.
QColor mostPainted(QWidget* widget) {
  // Counts every pixel colour of the widget's grabbed image and returns the most frequent. On
  // equal counts std::max_element keeps the first, which is the lowest QRgb value in the map's
  // order.
  const QImage image = widget->grab().toImage();
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                  return a.second < b.second;
                })->first);
}
}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  // With exactly one tree, the form starts without any box, takes that tree's root NDS:\\CORP as
  // its context, and leaves the run button disabled with its single 48x16 glyph.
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
    // The progress list's base colour is the window colour, not silver.
    QCOMPARE(form.ListBox1->palette().color(QPalette::Base), form.palette().color(QPalette::Window));
    QVERIFY(form.ListBox1->palette().color(QPalette::Base) != QColor(192, 192, 192));
    QCOMPARE(form.FContext, std::string("NDS:\\\\CORP"));
    QVERIFY(NDK != nullptr);
  }

  void captionHasFiveBlanksBeforeTheDate() {
    TestClient client(kOneTree);
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Halvorn - User als Owner von Dateien eintragen     19.02.03/Lb."));
  }

  // SetRunButtonGlyph decides by pointer, not by picture. A copy with the same pixels counts as
  // something other than the run glyph and switches the button to Abbrechen with three cells; only
  // FRunGlyph itself restores Ausfuehren with one cell.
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
    // Equal minimum and maximum sizes fix the window at 467x300.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    // The system menu stays, so the window keeps its close box.
    QVERIFY(form.windowFlags() & Qt::WindowSystemMenuHint);
  }

  void everyTextIsWhole() {
    TestClient client(kOneTree);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QLabel* label : form.findChildren<QLabel*>()) {
      // Empty labels and the status bar's panels are skipped; the panels are checked in
      // statusBarPanelsAreSunken.
      if (label->text().isEmpty() || label->parent() == form.StatusBar1) continue;
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(
          needed <= label->width(),
          qPrintable(
              QString("'%1' needs %2 pixels, has %3").arg(label->text()).arg(needed).arg(label->width())));
      // A label may be one pixel shorter than its font's height.
      QVERIFY2(label->fontMetrics().height() <= label->height() + 1, qPrintable(label->text()));
    }
    const int checkText = form.ChSub->fontMetrics().horizontalAdvance(form.ChSub->text());
    // The 20 pixels added to the text's width leave room beside it for the check box itself.
    QVERIFY2(checkText + 20 <= form.ChSub->width(), "check box text is cut");
    // Setting HALVORN_SCREENSHOTS to a directory saves a picture of the shown window there; when
    // it is unset or empty, nothing is saved.
    if (const QByteArray dir = qgetenv("HALVORN_SCREENSHOTS"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(dir));
      form.grab().save(QString::fromLocal8Bit(dir) + "/mainwindow.png");
    }
  }

  void noTreeAttachedShowsOneErrorAndTheWindow() {
    // An empty configuration attaches no tree.
    TestClient client("");
    BoxRecorder boxes;
    TForm1 form;
    // Exactly one box names the missing [[tree]] table, and the form is still built, with an empty
    // context and tree root.
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains("keinem Verzeichnisbaum") && boxes.errors[0].contains("[[tree]]"),
             qPrintable(boxes.errors[0]));
    QVERIFY(NDK != nullptr);
    QCOMPARE(NDK->FTreeRoot, std::string());
    QCOMPARE(form.FContext, std::string());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Nothing to browse: the context button cannot lead to a second box.
    QVERIFY(!form.BuContext->isEnabled());
    QVERIFY(!form.buAusfuehren->isEnabled());
  }

  // Without any configuration the operator learns where Halvorn looked for one.
  void noConfigurationSaysWhereItLooked() {
    // Empties NWCLIENT_CONFIG, points XDG_CONFIG_HOME at a missing directory, and clears the
    // workstation client so the form has to look for a configuration again.
    qputenv("NWCLIENT_CONFIG", "");
    qputenv("XDG_CONFIG_HOME", "/nonexistent-halvorn");
    nwclient::Workstation::setClient(nullptr);
    BoxRecorder boxes;
    {
      TForm1 form;
      QVERIFY(!form.BuContext->isEnabled());
    }
    // After the form is gone, the client is cleared again and NWCLIENT_CONFIG names a missing
    // file, so no client from this test is left behind.
    nwclient::Workstation::setClient(nullptr);
    qputenv("NWCLIENT_CONFIG", "/nonexistent/halvorn-test.toml");
    QCOMPARE(boxes.errors.size(), 1);
    const QString text = boxes.errors[0];
    // The message names each place it looked: the unset variable and the file under the XDG
    // directory. It mentions no component names.
    QVERIFY2(text.contains("$NWCLIENT_CONFIG (nicht gesetzt)"), qPrintable(text));
    QVERIFY2(text.contains("/nonexistent-halvorn/nwclient/client.toml"), qPrintable(text));
    QVERIFY2(!text.contains("NWBrowse") && !text.contains("NWDir"), qPrintable(text));
  }

  // Whatever ran while the window was being made, the progress list is painted in the
  // window's colour, never silver.
  void theProgressListIsPaintedInTheWindowColour_data() {
    QTest::addColumn<QString>("start");
    QTest::newRow("one tree") << "one";
    QTest::newRow("three trees: the tree selection runs") << "three";
    QTest::newRow("an error box runs at start") << "error";
  }

  void theProgressListIsPaintedInTheWindowColour() {
    QFETCH(QString, start);
    // "one" gives a single tree; "three" gives three trees, which brings up a tree selection while
    // the form is built; "error" gives no tree, which shows an error box.
    TestClient client(start == "one"     ? trees({"CORP"})
                      : start == "three" ? trees({"A", "B", "C"})
                                         : std::string());
    // answered starts true when no modal is expected. Otherwise the handler sets it from
    // clickButton's result on the OK button.
    bool answered = start == "one";
    if (!answered) whenModal([&](QWidget* modal) { answered = clickButton(modal, "OK"); });
    TForm1 form;
    QVERIFY(answered);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ListBox1->addItem("a line");
    QCoreApplication::processEvents();
    // With one line in the list, the viewport's most painted colour is compared with the window
    // colour as RGB values.
    QCOMPARE(mostPainted(form.ListBox1->viewport()).rgb(), form.palette().color(QPalette::Window).rgb());
  }

  // A line longer than the list is shown whole: the list scrolls sideways instead of
  // cutting the home value off.
  void longLinesAreShownWhole() {
    TestClient client(kOneTree);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The name is padded to 40 characters before the home value, which makes the line wider than
    // the list.
    const QString longLine = QString("jdoe.Vertrieb.Nordwind").leftJustified(40) + " " +
                             "NDS:\\\\NORDWIND\\Nordwind\\FS1_USERS,home\\ein\\recht\\tiefes\\Homedirectory";
    form.ListBox1->addItem(longLine);
    QCoreApplication::processEvents();
    form.ListBox1->addItem("kurz");  // a short line after it must not narrow the list again
    QCoreApplication::processEvents();
    QListWidgetItem* item = form.ListBox1->item(0);
    const int needed = form.ListBox1->fontMetrics().horizontalAdvance(longLine);
    QVERIFY2(
        form.ListBox1->visualItemRect(item).width() >= needed,
        qPrintable(QString("%1 of %2 pixels").arg(form.ListBox1->visualItemRect(item).width()).arg(needed)));
    // The list must offer a horizontal scroll range rather than eliding the text.
    QVERIFY(form.ListBox1->horizontalScrollBar()->isVisible());
    QVERIFY(form.ListBox1->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(form.ListBox1->textElideMode(), Qt::ElideNone);
    // Rows keep a fixed height of 14 pixels even with the long line.
    QCOMPARE(form.ListBox1->visualItemRect(form.ListBox1->item(0)).height(), 14);
  }

  // Panels are sunken on all four sides: shadow above and left, light below and right.
  void statusBarPanelsAreSunken() {
    TestClient client(kOneTree);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QLabel* panel : form.StatusBar1->findChildren<QLabel*>()) {
      const QImage image = panel->grab().toImage();
      const int w = image.width(), h = image.height();
      const QRgb dark = panel->palette().color(QPalette::Dark).rgb(),
                 light = panel->palette().color(QPalette::Light).rgb();
      // Samples the middle of each edge: the top and left must be the palette's Dark colour, the
      // bottom and right its Light colour.
      QCOMPARE(image.pixel(w / 2, 0), dark);
      QCOMPARE(image.pixel(0, h / 2), dark);
      QCOMPARE(image.pixel(w / 2, h - 1), light);
      QCOMPARE(image.pixel(w - 1, h / 2), light);
    }
  }

  void theNoticeNamesVersionAndLicence() {
    TestClient client(kOneTree);
    TForm1 form;
    const QString notice = form.StatusBar1->panelText(1);
    // HALVORN_VERSION is a string literal joined to "Halvorn " at compile time.
    QVERIFY2(notice.contains("Halvorn " HALVORN_VERSION) && notice.contains("GPL-3.0-or-later"),
             qPrintable(notice));
    QVERIFY(!notice.contains("example"));
  }

  // What the program says from the command line, also without a display.
  void theProgramWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Aufruf: halvorn";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "halvorn " HALVORN_VERSION;
    QTest::newRow("no display") << QStringList{} << 1 << "kein Bildschirm";
  }

  void theProgramWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these variables leaves the program no display to use. A run without arguments must
    // therefore end with exit code 1 and say so, while --help and --version still succeed.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(variable);
    program.setProcessEnvironment(environment);
    program.start(HALVORN_PROGRAM, arguments);
    // The program gets up to 30 seconds to finish.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString output =
        QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY2(output.contains(said), qPrintable(output));
  }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
