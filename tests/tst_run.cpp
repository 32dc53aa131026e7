// The owner-assignment run through the real window, on temp volumes.
#include "app/HaftungsZustimmung.h"
#include "app/HalvornAusfuehren.h"
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "framework/EventPump.h"
#include "framework/TickCounter.h"
#include "ndk/ndk_u.h"
#include "nwclient/LdifStore.h"
#include "tests/support/Demo.h"
#include "tests/support/Modal.h"
#include "tests/support/TestClient.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QScrollBar>
#include <QtTest>

namespace {

bool amRoot() { return geteuid() == 0; }

// Configures one tree read from an LDIF fixture and one volume. Owners are recorded by uid when
// running as root and by extended attribute otherwise, so the run also works without root.
std::string config() {
  return std::string(R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/run.ldif"

[[volume]]
unc = '\\FS1\USERS'
path = "@DIR@/fs1"
owner = ")") +
         (amRoot() ? "uid" : "xattr") + "\"\n";
}

// Answers searches late, so that the operator can act while one is outstanding.
class LateStore : public nwclient::LdifStore {
 public:
  using LdifStore::LdifStore;
  // Passes the search on, but delivers its results through a 300 ms single-shot timer, so the
  // found objects and any failure arrive later.
  void search(const std::string& base, nwclient::SearchScope scope, const std::vector<std::string>& classes,
              nwclient::SearchDone done) override {
    LdifStore::search(base, scope, classes,
                      [done](std::vector<nwclient::DirectoryObject> found, std::exception_ptr failure) {
                        QTimer::singleShot(300, qApp, [done, found, failure] { done(found, failure); });
                      });
  }
};

struct Setup {
  Setup() {
    // Eight homes with one file each, for the Team, Long and Failing contexts.
    for (const char* home : {"alpha", "beta", "inner", "lang", "f1", "f2", "f3", "f4"})
      client.writeFile(std::string("fs1/home/") + home + "/file.txt", "x");
    const std::string readOnly = client.path("fs1/home/f3/file.txt");
    // The read-only file in f3 is what makes the third walk of the Failing context fail when the
    // test is not running as root.
    chmod(readOnly.c_str(), 0444);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) qWarning("main window not exposed");
  }
  void context(const std::string& fullName) {
    // Sets both the full name used by the run and the dotted form shown to the operator, and
    // enables the run button as a selection would.
    form.FContext = fullName;
    form.EdContext->setText(QString::fromStdString(TNDK::ToDottedName(fullName)));
    form.buAusfuehren->setEnabled(true);
  }
  QStringList list() const {
    QStringList lines;
    for (int i = 0; i < form.ListBox1->count(); ++i) lines << form.ListBox1->item(i)->text();
    return lines;
  }
  QString status() const { return form.StatusBar1->panelText(0); }

  // Presses the run button and answers the two dialogs; returns when the run has ended.
  void run(const QString& consent = "Ja", const QString& confirmation = "Ja") {
    // The handler for the second dialog is armed before the first dialog's button is clicked,
    // because that click opens the second dialog. When the consent is refused, no second dialog is
    // expected.
    whenModal([this, consent, confirmation](QWidget* first) {
      consentSeen = qobject_cast<TFZustimmung*>(first) != nullptr;
      // Positions are kept relative to the main window, so the check does not depend on where the
      // window manager put it.
      consentAt = first->pos() - form.pos();
      if (consent == "Ja") {
        whenModal([this, confirmation](QWidget* second) {
          auto* dialog = qobject_cast<TFAusfuehren*>(second);
          confirmationSeen = dialog != nullptr;
          confirmationAt = second->pos() - form.pos();
          if (dialog) summary = dialog->Memo1->lines();
          QVERIFY(clickButton(second, confirmation));
        });
      }
      QVERIFY(clickButton(first, consent));
    });
    QTest::mouseClick(form.buAusfuehren, Qt::LeftButton);
  }

  // Declared before form, so the client exists when the window is built.
  TestClient client{config()};
  TForm1 form;
  bool consentSeen = false, confirmationSeen = false;
  QPoint consentAt, confirmationAt;
  QStringList summary;
};

// Pads the name to 40 columns and adds one blank, so a longer name is never cut; it only pushes
// the value further right.
QString line(const QString& name, const QString& value) { return name.leftJustified(40) + " " + value; }

// The separator line written before the closing count.
const QString kDashes(52, '-');

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  // A context without users still writes the separator and a count of 0, and it leaves the button
  // ready for the next run.
  void aSearchThatFindsNobody() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Empty");
    setup.run();
    QCOMPARE(setup.list(), (QStringList{kDashes, "eingetragen bei 0 Benutzern"}));
    QCOMPARE(setup.status(), QString("0/0"));
    QCOMPARE(setup.form.buAusfuehren->text(), QString("&Ausfuehren"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
  }

  void usersWithAHomeAreListedAndCounted() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Team");
    // A line from earlier must be cleared when the run starts.
    setup.form.ListBox1->addItem("from before");
    QString firstStatus, runningCaption;
    bool runningEnabled = false;
    // The hook runs on each event pump during the run, capturing the status at the first new line
    // and the button's state while a user is being processed.
    framework::ScopedPumpHook pumpHook([&] {
      if (setup.form.ListBox1->count() == 1 && firstStatus.isEmpty() &&
          setup.form.ListBox1->item(0)->text() != "from before")
        firstStatus = setup.status();
      if (runningCaption.isEmpty() && !setup.form.FCurrentUser.empty()) {
        runningCaption = setup.form.buAusfuehren->text();
        runningEnabled = setup.form.buAusfuehren->isEnabled();
      }
    });
    setup.run();
    // Each listed home appears as it is stored, alpha's as a UNC and beta's in NDS form. Only two
    // of the four users found are listed.
    QCOMPARE(setup.list(), (QStringList{line("alpha.Team.Org", "\\\\FS1\\USERS\\home\\alpha"),
                                        line("beta.Team.Org", "NDS:\\\\CORP\\Org\\FS1_USERS,home\\beta"),
                                        kDashes, "eingetragen bei 2 Benutzern"}));
    QCOMPARE(firstStatus, QString("0/4 "));  // alpha stands at position 0 of 4 found
    QCOMPARE(setup.status(), QString("2/4"));
    QCOMPARE(runningCaption, QString("&Abbrechen"));
    QVERIFY(runningEnabled);
    // FCurrentUser still names the last user the run reached.
    QCOMPARE(setup.form.FCurrentUser, std::string("NDS:\\\\CORP\\Org\\Team\\gamma"));
    // The scope is back to whole subtree after the run.
    QCOMPARE(NDK->FSearchScope, 2);
    QVERIFY(setup.consentSeen && setup.confirmationSeen);
    // Both dialogs appear at the same offset from the main window.
    QCOMPARE(setup.consentAt, QPoint(230, 130));
    QCOMPARE(setup.confirmationAt, QPoint(230, 130));
    QCOMPARE(setup.summary, (QStringList{QString::fromUtf8("Für alle Benutzer im Kontext"), "Team.Org",
                                         "wird der Benutzer als Owner bei Dateien eingetragen", "",
                                         "(Die Anwendung erfolgt auf eigene Gefahr!)"}));
  }

  void theSubtreeIsSearchedWhenTicked() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Team");
    // Ticking the box adds the nested container's user, which appears third in the list.
    QTest::mouseClick(setup.form.ChSub, Qt::LeftButton);
    int scopeDuringRun = 0;
    framework::ScopedPumpHook pumpHook([&] { scopeDuringRun = NDK->FSearchScope; });
    setup.run();
    QCOMPARE(setup.list().size(), 5);
    QVERIFY(setup.list()[2].startsWith("inner.Inner.Team.Org "));
    QCOMPARE(setup.summary[2], QString("und im gesamten Teilbaum"));
    QCOMPARE(scopeDuringRun, 2);
  }

  void theScopeIsTheWholeSubtreeAgainAfterARun() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Team");
    int scopeDuringRun = 0;
    framework::ScopedPumpHook pumpHook([&] { scopeDuringRun = NDK->FSearchScope; });
    setup.run();
    // Without the tick the run searches one level; afterwards the scope returns to 2 and the box
    // stays unticked.
    QCOMPARE(scopeDuringRun, 1);
    QCOMPARE(NDK->FSearchScope, 2);
    QVERIFY(!setup.form.ChSub->isChecked());
  }

  void aLongNameIsWrittenWhole() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Long");
    setup.run();
    QCOMPARE(setup.list().first(),
             QString("ein-sehr-langer-benutzername-mit-zeichen.Long.Org \\\\FS1\\USERS\\home\\lang"));
    // Wider than the list: it scrolls sideways rather than cutting the line.
    QCoreApplication::processEvents();
    // The events are processed first so that the scroll bar has been laid out before it is
    // checked.
    QVERIFY(setup.form.ListBox1->horizontalScrollBar()->isVisible());
  }

  void cancelWhileTheSearchIsOutstanding() {
    Setup setup;
    // The slow store keeps the search outstanding for 300 ms, and the click at 100 ms falls inside
    // that window.
    setup.client.client().tree("CORP")->replaceStore(std::make_unique<LateStore>(fixture("run.ldif"), ""));
    setup.context("NDS:\\\\CORP\\Org\\Team");
    // This second press of the run button acts as cancel, because it comes while the run is going.
    QTimer::singleShot(100, &setup.form, [&] { QTest::mouseClick(setup.form.buAusfuehren, Qt::LeftButton); });
    setup.run();
    QCOMPARE(setup.list(), QStringList{"***abgebrochen***"});
    // The found count was already shown when the cancel arrived, but no user had been processed
    // yet.
    QCOMPARE(setup.status(), QString("0/4"));
    QCOMPARE(setup.form.buAusfuehren->text(), QString("&Ausfuehren"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
  }

  void cancelDuringAWalkFinishesThatUser() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Team");
    bool pressed = false, disabledAfterPress = false;
    framework::ScopedPumpHook pumpHook([&] {
      // Presses cancel only once, while alpha is being processed.
      if (pressed || setup.form.FCurrentUser.find("alpha") == std::string::npos) return;
      pressed = true;
      QTest::mouseClick(setup.form.buAusfuehren, Qt::LeftButton);
      // Right after a cancel the button stays disabled until the current user is finished.
      disabledAfterPress = !setup.form.buAusfuehren->isEnabled();
    });
    setup.run();
    QVERIFY(disabledAfterPress);
    QCOMPARE(setup.list(),
             (QStringList{line("alpha.Team.Org", "\\\\FS1\\USERS\\home\\alpha"), "***abgebrochen***"}));
    QCOMPARE(setup.status(), QString("1/4"));
    QCOMPARE(setup.form.FCurrentUser, std::string("NDS:\\\\CORP\\Org\\Team\\alpha"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
  }

  // Closing the window during a run asks the run to end as the cancel button does; the
  // window stays until the run has ended and written its closing lines.
  void closingTheWindowDuringARunCancelsIt() {
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Team");
    bool asked = false, visibleWhileRunning = false, closedDuringRun = false;
    framework::ScopedPumpHook pumpHook([&] {
      if (asked || setup.form.FCurrentUser.find("alpha") == std::string::npos) return;
      asked = true;
      setup.form.close();
      visibleWhileRunning = setup.form.isVisible();
    });
    // Records a button click that happens after the window is already gone with an empty list;
    // that must never happen.
    QObject::connect(setup.form.buAusfuehren, &QAbstractButton::clicked, &setup.form,
                     [&] { closedDuringRun = !setup.form.isVisible() && setup.form.ListBox1->count() == 0; });
    setup.run();
    QVERIFY(asked);
    QVERIFY(visibleWhileRunning);
    QVERIFY(!closedDuringRun);
    QCOMPARE(setup.list(),
             (QStringList{line("alpha.Team.Org", "\\\\FS1\\USERS\\home\\alpha"), "***abgebrochen***"}));
    QCOMPARE(setup.status(), QString("1/4"));
    // The close is carried out only after the run has ended, so the test waits for it.
    QTRY_VERIFY(!setup.form.isVisible());
  }

  void aFailureInTheThirdWalkEndsTheRun() {
    // Skips a non-root account that can write to "/", since the read-only file would then not stop
    // it.
    if (!amRoot() && access("/", W_OK) == 0) QSKIP("needs either root or a file this user may not change");
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Failing");
    BoxRecorder boxes;
    setup.run();
    QCOMPARE(setup.list(), (QStringList{line("f1.Failing.Org", "\\\\FS1\\USERS\\home\\f1"),
                                        line("f2.Failing.Org", "\\\\FS1\\USERS\\home\\f2"), kDashes,
                                        "eingetragen bei 2 Benutzern"}));
    QCOMPARE(boxes.errors.size(), 1);
    // As root the failure comes from a user without an id; otherwise it comes from the read-only
    // file.
    QVERIFY2(boxes.errors[0].contains(amRoot() ? "f3-without-id" : "home\\f3\\file.txt"),
             qPrintable(boxes.errors[0]));
    // The run stopped at the third of the four users found, with two listed.
    QCOMPARE(setup.status(), QString("2/4"));
    QCOMPARE(setup.form.buAusfuehren->text(), QString("&Ausfuehren"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
  }

  // A run that ended in an error box is no success for whoever runs the operator.
  void theOperatorReportsAFailedRun() {
    if (!amRoot() && access("/", W_OK) == 0) QSKIP("needs either root or a file this user may not change");
    Setup setup;
    const OperatorRun run = runOperator(QString::fromStdString(setup.client.path("client.toml")),
                                        {"--context", "NDS:\\\\CORP\\Org\\Failing"});
    QVERIFY(run.finished);
    // Exit code 4 tells the caller that the run ended in an error box.
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.out.contains("error: "), qPrintable(run.out));
    QVERIFY2(run.out.contains("list: eingetragen bei 2 Benutzern"), qPrintable(run.out));
  }

  void refusingChangesNothing_data() {
    QTest::addColumn<QString>("consent");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("consent refused") << "Nein"
                                     << "";
    QTest::newRow("confirmation refused") << "Ja"
                                          << "Abbrechen";
  }

  void refusingChangesNothing() {
    QFETCH(QString, consent);
    QFETCH(QString, confirmation);
    Setup setup;
    setup.context("NDS:\\\\CORP\\Org\\Team");
    setup.form.ListBox1->addItem("from before");
    // Preset lines and status that a refused run must leave as they are.
    setup.form.StatusBar1->setPanelText(0, "7/9");
    setup.run(consent, confirmation);
    QCOMPARE(setup.confirmationSeen, consent == "Ja");
    QCOMPARE(setup.list(), QStringList{"from before"});
    QCOMPARE(setup.status(), QString("7/9"));
    QCOMPARE(setup.form.buAusfuehren->text(), QString("&Ausfuehren"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
    // A refused run never starts processing users.
    QVERIFY(setup.form.FCurrentUser.empty());
  }

  void delayAcrossAWrapOfTheTickCounter() {
    std::uint32_t now = 0xFFFFFFD0u;  // 48 ms before the counter wraps
    // Each reading of the tick source advances by 1 ms, so the 50 ms delay starts 48 ms before the
    // counter wraps and ends after it.
    framework::ScopedTickSource tickSource([&] { return now++; });
    int pumps = 0;
    framework::ScopedPumpHook pumpHook([&] { ++pumps; });
    Delay(50);
    // The start, 49 readings below 50 (each followed by a pump), the one that ends it.
    QCOMPARE(now, std::uint32_t(0xFFFFFFD0u + 51u));
    QCOMPARE(pumps, 49);
    pumps = 0;
    // A delay of zero returns without pumping events.
    Delay(0);
    QCOMPARE(pumps, 0);
  }

  void theOperatorRunsTheDemo() {
    QTemporaryDir work;
    // The demo uses the same root-dependent owner mode as this test's own configuration.
    QVERIFY(layOutDemo(work.path() + "/demo", amRoot() ? "uid" : "xattr"));
    const OperatorRun run = runOperator(
        work.path() + "/demo/client.toml",
        {"--context", "nds:\\\\nordwind\\NORDWIND", "--subtree", "--screenshot", work.path() + "/run.png"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QStringList output = run.out.split('\n', Qt::SkipEmptyParts);
    const QString fs1 = "NDS:\\\\NORDWIND\\Nordwind\\FS1_USERS,";
    // Every list line is prefixed "list: " and the status is prefixed "status: ". The homes keep
    // their stored forms, including slashes and a leading backslash after the comma.
    QCOMPARE(output,
             (QStringList{
                 "list: " + line("jdoe.Vertrieb.Nordwind", fs1 + "home\\jdoe"),
                 "list: " + line("asmith.Vertrieb.Nordwind", fs1 + "home/asmith"),
                 "list: " + line("bmueller.Vertrieb.Nordwind", "\\\\FS1\\USERS\\home\\bmueller"),
                 "list: " + line("ckoch.Vertrieb.Nordwind", "\\\\FS1\\USERS\\home\\ckoch"),
                 "list: " + line("dweber.Technik.Nordwind", fs1 + "\\home\\dweber"),
                 "list: " + line("efischer.Technik.Nordwind", fs1 + "home\\efischer"),
                 "list: " + line("fschulz.Entwicklung.Technik.Nordwind",
                                 "NDS:\\\\NORDWIND\\Nordwind\\FS2_DATA,projekte\\fschulz"),
                 "list: " + line("gwagner.Entwicklung.Technik.Nordwind", "\\\\FS2\\DATA\\projekte\\gwagner"),
                 "list: " + kDashes, "list: eingetragen bei 8 Benutzern", "status: 8/14"}));
    // The screenshot must have been written and must not be empty.
    QVERIFY(QFileInfo(work.path() + "/run.png").size() > 0);
  }

  void theOperatorSaysWhatItCannotDo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Exit code 2 marks unusable arguments, while 3 marks a context or tree that cannot be used.
    // The message on stderr names the option or entry concerned.
    QTest::newRow("no context") << QStringList{} << 2 << "--context";
    QTest::newRow("bad refusal") << QStringList{"--context", "x", "--refuse", "both"} << 2 << "--refuse";
    QTest::newRow("bad count") << QStringList{"--context", "x", "--cancel-after", "0"} << 2
                               << "--cancel-after";
    QTest::newRow("no such entry") << QStringList{"--context", "NDS:\\\\NORDWIND\\Nordwind\\Einkauf"} << 3
                                   << "Einkauf";
    // The tree root itself is not accepted as a context.
    QTest::newRow("the tree root") << QStringList{"--context", "NDS:\\\\NORDWIND"} << 3 << "NDS:\\\\NORDWIND";
    QTest::newRow("no such tree") << QStringList{"--tree", "OTHER", "--context", "NDS:\\\\NORDWIND\\Nordwind"}
                                  << 3 << "OTHER";
  }

  void theOperatorSaysWhatItCannotDo() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir work;
    QVERIFY(layOutDemo(work.path() + "/demo", "xattr"));
    const OperatorRun run = runOperator(work.path() + "/demo/client.toml", arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
  }
};

QTEST_MAIN(RunTest)
#include "tst_run.moc"
