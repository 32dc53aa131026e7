// The context browser and the browse view, driven with real clicks.
#include "app/Halvorn_U.h"
#include "browser/OUBrowser_U.h"
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "tests/support/Modal.h"
#include "tests/support/TestClient.h"

#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Exercises the context browser dialog TouBrowser against a directory tree named CORP, loaded from
// an LDIF fixture. Each test builds a Setup, which holds the test client with this configuration
// and a TForm1 whose construction creates NDK. The dialog is then built directly, opened through
// OpenBrowser, or run modally by clicking the form's BuContext button, with whenModal callbacks
// acting inside the modal loop. Clicks land on the view's viewport at an item's rectangle, so
// selection runs as it would for a mouse. Assertions read the OK button, Selection, the edAuswahl
// echo and NDK->NWDir1's FullName, which follows the clicked entry.
const char* kBrowse = R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/browse.ldif"
)";

// Returns the first QTreeWidget found below NWBrowse1, or null if there is none; the callers
// dereference the result, so the browse widget must already have built its tree.
QTreeWidget* viewOf(TouBrowser& dialog) { return dialog.NWBrowse1->findChild<QTreeWidget*>(); }

QTreeWidgetItem* findItem(QTreeWidget* view, const QString& text) {
  // MatchRecursive searches children at every depth, not only top-level rows; if several items
  // carry the same text, the first one in findItems order wins.
  const QList<QTreeWidgetItem*> found = view->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// A click as the operator makes it: on the entry's row in the view.
bool clickEntry(QTreeWidget* view, const QString& text) {
  QTreeWidgetItem* item = findItem(view, text);
  if (!item) return false;
  // visualItemRect gives an empty rectangle for rows scrolled out of sight, so without this the
  // click could land on some other row.
  view->scrollToItem(item);
  // visualItemRect is in viewport coordinates, which is why the click goes to the viewport and not
  // to the tree widget itself.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
  return true;
}

QStringList shown(QTreeWidget* view) {
  QStringList out;
  // QTreeWidgetItemIterator visits every item depth-first, collapsed children included, so the
  // list shows which items exist in the view, not only the visible ones.
  for (QTreeWidgetItemIterator it(view); *it; ++it) out << (*it)->text(0);
  return out;
}

// A browser configured as the context button does it, shown; the test acts while it is open.
struct OpenBrowser {
  // The defaults differ from a bare dialog: AllowRoot is false here but true on a freshly built
  // TouBrowser. The class filter and expand mode match the form's context button. If the window is
  // not exposed, only a warning is logged and the test carries on.
  explicit OpenBrowser(std::string base = "[Root]", bool allowRoot = false, std::string allowed = {})
      : dialog(std::make_unique<TouBrowser>(&window)) {
    dialog->Base = base;
    dialog->AllowRoot = allowRoot;
    dialog->AllowedClasses = allowed;
    dialog->ClassFilter = "Organizational Unit,Organization,Top";
    dialog->SetExpandMode(1);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("browser not exposed");
  }
  // Declared before dialog, so it exists when dialog's initializer passes &window as parent, and
  // it is destroyed after the dialog is deleted.
  QWidget window;
  std::unique_ptr<TouBrowser> dialog;
};

struct Setup {
  // Constructed before form, so the client configuration is in place when the form creates NDK;
  // destruction runs in reverse, so the form goes first.
  TestClient client{kBrowse};
  TForm1 form;  // creates NDK
};

}  // namespace

class BrowserTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  // Defaults of a dialog that is constructed but never shown or executed: OK disabled, no hint
  // text, empty strings, root allowed, expand mode 0.
  void createdWithItsDefaults() {
    Setup setup;
    TouBrowser dialog(&setup.form);
    QVERIFY(!dialog.OKBtn->isEnabled());
    QCOMPARE(dialog.LaHinweis->text(), QString());
    QVERIFY(dialog.Base.empty() && dialog.ClassFilter.empty() && dialog.AllowedClasses.empty());
    QVERIFY(dialog.Selection.empty());
    QVERIFY(dialog.AllowRoot);
    QCOMPARE(dialog.FExpandMode, 0);
    QCOMPARE(dialog.size(), QSize(312, 294));
  }

  // Only modes 0 to 2 are stored; any other value falls back to 0. The last two rows pass values
  // that read as -1 and as the lowest int when taken as signed, so a check of only the upper bound
  // would not pass.
  void setExpandMode_data() {
    QTest::addColumn<uint>("mode");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0u << 0;
    QTest::newRow("1") << 1u << 1;
    QTest::newRow("2") << 2u << 2;
    QTest::newRow("3") << 3u << 0;
    QTest::newRow("-1 as signed") << 0xFFFFFFFFu << 0;
    QTest::newRow("lowest signed") << 0x80000000u << 0;
  }

  void setExpandMode() {
    QFETCH(uint, mode);
    QFETCH(int, stored);
    Setup setup;
    TouBrowser dialog(&setup.form);
    dialog.SetExpandMode(mode);
    QCOMPARE(dialog.FExpandMode, stored);
  }

  void rootAliasInAnyCase_data() {
    QTest::addColumn<QString>("alias");
    QTest::newRow("[Root]") << "[Root]";
    QTest::newRow("[ROOT]") << "[ROOT]";
    QTest::newRow("[root]") << "[root]";
  }

  // The root alias is recognised in any letter case and replaced by the tree's full name. The
  // dialog, NWDir1 and the top row must all agree on it, and no override cursor may be left once
  // setup has finished.
  void rootAliasInAnyCase() {
    QFETCH(QString, alias);
    Setup setup;
    OpenBrowser open(alias.toStdString());
    QCOMPARE(open.dialog->Base, std::string("NDS:\\\\CORP"));
    QCOMPARE(NDK->NWDir1->FullName(), std::string("NDS:\\\\CORP"));
    QCOMPARE(viewOf(*open.dialog)->topLevelItem(0)->text(0), QString("CORP"));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  // Each click expands the clicked entry. The expected list is in depth-first order. An item's
  // text puts the entry first and its ancestors after it, joined by dots; for example
  // "example.com" stands for NDS:\\CORP\com\example.
  void viewListsContainersAndTheWayToThem() {
    Setup setup;
    OpenBrowser open;
    QTreeWidget* view = viewOf(*open.dialog);
    QVERIFY(clickEntry(view, "Org"));
    QVERIFY(clickEntry(view, "Unit.Org"));
    QVERIFY(clickEntry(view, "com"));
    QVERIFY(clickEntry(view, "example.com"));
    // Users, devices and other classes stay out; dc=com holds units below it and so is
    // shown, dc=empty holds none and is not.
    QCOMPARE(shown(view), (QStringList{"CORP", "Org", "Unit.Org", "Sub.Unit.Org", "Bare.Org", "com",
                                       "example.com", "Deep.example.com"}));
    QCOMPARE(NDK->NWDir1->FullName(), std::string("NDS:\\\\CORP\\com\\example"));  // the last click
  }

  // With allowRoot false, the base, an entry of class Top and the tree root are refused, while
  // another entry is accepted. With allowRoot true, the base and Top are accepted. In "base
  // refused" the base is spelled ORG and the item is Org, so letter case must not matter when an
  // entry is compared with the base.
  void rootRule_data() {
    QTest::addColumn<bool>("allowRoot");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("ok");
    QTest::newRow("base refused") << false << "NDS:\\\\CORP\\ORG"
                                  << "Org" << false;
    QTest::newRow("Top refused") << false << "[Root]"
                                 << "Bare.Org" << false;
    QTest::newRow("tree root refused") << false << "[Root]"
                                       << "CORP" << false;
    QTest::newRow("other entry taken") << false << "[Root]"
                                       << "Unit.Org" << true;
    QTest::newRow("base taken") << true << "NDS:\\\\CORP\\ORG"
                                << "Org" << true;
    QTest::newRow("Top taken") << true << "[Root]"
                               << "Bare.Org" << true;
  }

  void rootRule() {
    QFETCH(bool, allowRoot);
    QFETCH(QString, base);
    QFETCH(QString, click);
    QFETCH(bool, ok);
    Setup setup;
    OpenBrowser open(base.toStdString(), allowRoot);
    QTreeWidget* view = viewOf(*open.dialog);
    // Entries below Org exist only after Org has been expanded; when the target is not yet in the
    // view, clicking Org first loads it.
    if (!findItem(view, click)) QVERIFY(clickEntry(view, "Org"));
    QVERIFY(clickEntry(view, click));
    QCOMPARE(open.dialog->OKBtn->isEnabled(), ok);
    QCOMPARE(open.dialog->Selection.empty(), !ok);
    // edAuswahl echoes the clicked text in upper case whether or not the entry is accepted.
    QCOMPARE(open.dialog->edAuswahl->text(), click.toUpper());
  }

  // AllowedClasses is compared without regard to letter case. Going by the row name, "Odd.Org" is
  // accepted through a substring match on "Organizational Unit". A domain entry is refused even
  // though all three container classes are allowed.
  void classRule_data() {
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("ok");
    QTest::newRow("organization") << "Organizational Unit,Organization,Top"
                                  << "Org" << true;
    QTest::newRow("unit") << "Organizational Unit,Organization,Top"
                          << "Unit.Org" << true;
    QTest::newRow("unit, small letters") << "organizational unit"
                                         << "Unit.Org" << true;
    QTest::newRow("unit refused") << "Organization"
                                  << "Unit.Org" << false;
    QTest::newRow("substring: Unit") << "Organizational Unit"
                                     << "Odd.Org" << true;
    QTest::newRow("domain refused") << "Organizational Unit,Organization,Top"
                                    << "com" << false;
  }

  void classRule() {
    QFETCH(QString, allowed);
    QFETCH(QString, click);
    QFETCH(bool, ok);
    Setup setup;
    OpenBrowser open("[Root]", true, allowed.toStdString());
    // List every class, so that classes outside the context filter can be clicked too.
    open.dialog->ClassFilter.clear();
    open.dialog->InitBrowse();
    QTreeWidget* view = viewOf(*open.dialog);
    QVERIFY(clickEntry(view, "Org"));
    QVERIFY(clickEntry(view, click));
    QCOMPARE(open.dialog->OKBtn->isEnabled(), ok);
    // On acceptance, Selection holds NWDir1's full name for the clicked entry; on refusal it stays
    // empty.
    QCOMPARE(QString::fromStdString(open.dialog->Selection),
             ok ? QString::fromStdString(NDK->NWDir1->FullName()) : QString());
  }

  // An earlier acceptance is not kept: a refused click disables OK and clears Selection, and
  // clicking Org again enables OK once more.
  void everyClickDecidesAfresh() {
    Setup setup;
    OpenBrowser open("[Root]", false, "Organization");
    QTreeWidget* view = viewOf(*open.dialog);
    QVERIFY(clickEntry(view, "Org"));
    QVERIFY(open.dialog->OKBtn->isEnabled());
    QCOMPARE(open.dialog->Selection, std::string("NDS:\\\\CORP\\Org"));
    QVERIFY(clickEntry(view, "Unit.Org"));
    QVERIFY(!open.dialog->OKBtn->isEnabled());
    QVERIFY(open.dialog->Selection.empty());
    QVERIFY(clickEntry(view, "Org"));
    QVERIFY(open.dialog->OKBtn->isEnabled());
  }

  void emptyBaseIsAMessageAndCancel() {
    Setup setup;
    BoxRecorder boxes;
    TouBrowser dialog(&setup.form);
    // No input is needed: with Base empty, exec shows exactly this message box, recorded by
    // BoxRecorder, and returns Rejected.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(boxes.messages, QStringList{QString::fromUtf8("Fehler: Base nicht gewählt.")});
  }

  void failingSetupIsReportedAndTheDialogStillOpens() {
    Setup setup;
    BoxRecorder boxes;
    TouBrowser dialog(&setup.form);
    dialog.Base = "NDS:\\\\CORP\\Nowhere";
    bool wasOpen = false;
    // This callback runs only if the dialog really went modal. Inside it the test checks that the
    // failed setup restored the cursor and left OK disabled, then leaves the dialog with Escape.
    whenModal([&](QWidget* modal) {
      wasOpen = modal == &dialog;
      QVERIFY(QGuiApplication::overrideCursor() == nullptr);
      QVERIFY(!dialog.OKBtn->isEnabled());
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(wasOpen);
    QCOMPARE(boxes.errors.size(), 1);
    // Exactly one error box is shown, and it names the base that could not be reached.
    QVERIFY(boxes.errors[0].contains("NDS:\\\\CORP\\Nowhere"));
  }

  void contextButtonMakesTheChoiceTheStartContext() {
    Setup setup;
    setup.form.show();
    QString title, echo;
    QPixmap legend1, legend2;
    // Runs while the context button's dialog is modal. It captures the title, the two legend
    // pixmaps and the echo of the chosen entry. If HALVORN_SCREENSHOTS is set, it saves a
    // screenshot into that folder. Clicking OK then ends the loop.
    whenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TouBrowser*>(modal);
      title = dialog->windowTitle();
      legend1 = dialog->Image1->pixmap();
      legend2 = dialog->Image2->pixmap();
      QTreeWidget* view = viewOf(*dialog);
      clickEntry(view, "Org");
      clickEntry(view, "Unit.Org");
      echo = dialog->edAuswahl->text();
      if (const QByteArray dir = qgetenv("HALVORN_SCREENSHOTS"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        dialog->grab().save(QString::fromLocal8Bit(dir) + "/browser.png");
      }
      QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
    });
    // The click returns only after the callback has closed the dialog, so the captured values are
    // ready for the comparisons below.
    QTest::mouseClick(setup.form.BuContext, Qt::LeftButton);
    QCOMPARE(title, QString::fromUtf8("Startkontext wählen"));
    QCOMPARE(legend1.toImage(), NDK->ImageList->copyImage(4).toImage());
    QCOMPARE(legend2.toImage(), NDK->ImageList->copyImage(2).toImage());
    QCOMPARE(echo, QString("UNIT.ORG"));
    // After OK, the form shows the entry's display text, stores the full name in FContext and
    // enables buAusfuehren.
    QCOMPARE(setup.form.EdContext->text(), QString("Unit.Org"));
    QCOMPARE(setup.form.FContext, std::string("NDS:\\\\CORP\\Org\\Unit"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
    QCOMPARE(NDK->NWDir1->FullName(), std::string("NDS:\\\\CORP\\Org\\Unit"));

    // Cancel later keeps that choice.
    whenModal([&](QWidget* modal) {
      clickEntry(viewOf(*qobject_cast<TouBrowser*>(modal)), "Org");
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    // Org was clicked before Escape in this second run, yet the form's context must stay Unit.Org.
    QTest::mouseClick(setup.form.BuContext, Qt::LeftButton);
    QCOMPARE(setup.form.EdContext->text(), QString("Unit.Org"));
    QCOMPARE(setup.form.FContext, std::string("NDS:\\\\CORP\\Org\\Unit"));
    QVERIFY(setup.form.buAusfuehren->isEnabled());
  }

  void theTreeRootCannotBeTheContext() {
    Setup setup;
    setup.form.show();
    bool okEnabled = true;
    whenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TouBrowser*>(modal);
      clickEntry(viewOf(*dialog), "CORP");
      okEnabled = dialog->OKBtn->isEnabled();
      // Return triggers the default button, which is disabled, so the dialog stays open and
      // close() is needed to end the modal loop.
      QTest::keyClick(modal, Qt::Key_Return);  // the default button is disabled: nothing
      dialog->close();
    });
    QTest::mouseClick(setup.form.BuContext, Qt::LeftButton);
    QVERIFY(!okEnabled);
    // The refused root leaves the form's context empty and keeps buAusfuehren disabled.
    QCOMPARE(setup.form.EdContext->text(), QString());
    QVERIFY(!setup.form.buAusfuehren->isEnabled());
  }
};

// QTEST_MAIN supplies main() and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(BrowserTest)
#include "tst_browser.moc"
