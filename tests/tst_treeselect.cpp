// Choosing the directory tree when NDK is created, and the tree root it keeps.
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "ndk/treeSelect_u.h"
#include "tests/support/Modal.h"
#include "tests/support/TestClient.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

// Builds a configuration with one [[tree]] table per name, all reading the same corp.ldif; e.g.
// {"A", "B"} gives two tables that differ only in name, in the order given.
std::string trees(std::initializer_list<const char*> names) {
  std::string toml;
  for (const char* name : names)
    toml += std::string("[[tree]]\nname = \"") + name + "\"\nsource = \"ldif:@FIXTURES@/corp.ldif\"\n";
  return toml;
}

}  // namespace

class TreeSelectTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  void oneTreeNeedsNoDialog() {
    TestClient client(trees({"CORP"}));
    BoxRecorder boxes;
    QWidget owner;
    // With one tree configured, TNDK takes it without a TTreeSelect dialog: no dialog child exists
    // afterwards, and the control sits at NDS:\\\\CORP.
    TNDK ndk(&owner);
    QVERIFY(boxes.errors.isEmpty());
    QVERIFY(ndk.findChildren<TTreeSelect*>().isEmpty());
    QCOMPARE(ndk.NWDir1->FullName(), std::string("NDS:\\\\CORP"));
    QCOMPARE(ndk.TreeRoot(), std::string("NDS:\\\\CORP"));
    // Right after construction the scope is 2 and no search is running.
    QCOMPARE(ndk.FSearchScope, 2);
    QCOMPARE(ndk.FSearching, false);
  }

  // OK comes first: the focus starts there, Space answers it, Tab leads to the tree name.
  void okHasTheFocusFirst() {
    TestClient client(trees({"ALPHA", "BETA", "GAMMA"}));
    BoxRecorder boxes;
    QWidget* focused = nullptr;
    QWidget* afterTab = nullptr;
    // The callback receives each modal window; any that is not a TTreeSelect is ignored.
    whenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TTreeSelect*>(modal);
      if (!dialog) return;
      focused = dialog->focusWidget();
      // Tab and then Backtab bring the focus back to OK, so the Space that follows should press
      // it.
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
      afterTab = dialog->focusWidget();
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab);
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
      if (dialog->isVisible()) dialog->accept();  // Space did not press OK
    });
    QWidget owner;
    TNDK ndk(&owner);
    QVERIFY(boxes.errors.isEmpty());
    QVERIFY(focused && focused->objectName() == "Button1");
    // ComboBox1 is editable, so Tab may land on its inner line edit, whose parent is the combo
    // box.
    QVERIFY(afterTab &&
            (afterTab->objectName() == "ComboBox1" || afterTab->parentWidget()->objectName() == "ComboBox1"));
    QCOMPARE(ndk.TreeRoot(), std::string("NDS:\\\\ALPHA"));  // Space pressed OK; no blank was typed
  }

  void threeTreesAreOfferedInOrder_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    // OK, Return and the close box all keep the preselected first tree; only a changed selection
    // or typed text picks another.
    QTest::newRow("OK") << "ok"
                        << "NDS:\\\\ALPHA";
    QTest::newRow("Return") << "return"
                            << "NDS:\\\\ALPHA";
    QTest::newRow("close box") << "close"
                               << "NDS:\\\\ALPHA";
    QTest::newRow("second picked") << "second"
                                   << "NDS:\\\\BETA";
    // Typed text is kept as typed, including its lower case.
    QTest::newRow("typed") << "typed"
                           << "NDS:\\\\gamma";
  }

  void threeTreesAreOfferedInOrder() {
    QFETCH(QString, how);
    QFETCH(QString, expected);
    TestClient client(trees({"ALPHA", "BETA", "GAMMA"}));
    BoxRecorder boxes;
    QStringList offered;
    QString preselected;
    QString title;
    whenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TTreeSelect*>(modal);
      QVERIFY(dialog);
      title = dialog->windowTitle();
      for (int i = 0; i < dialog->ComboBox1->count(); ++i) offered << dialog->ComboBox1->itemText(i);
      preselected = dialog->ComboBox1->currentText();
      if (how == "ok")
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
      else if (how == "return")
        QTest::keyClick(dialog->ComboBox1, Qt::Key_Return);
      else if (how == "close")
        dialog->close();
      else if (how == "second") {
        dialog->ComboBox1->setCurrentIndex(1);
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
      } else {
        // selectAll first, so the typed name replaces the preselected one instead of being added
        // to it.
        dialog->ComboBox1->lineEdit()->selectAll();
        QTest::keyClicks(dialog->ComboBox1->lineEdit(), "NDS:\\\\gamma");
        // Closing the window still takes the typed text, as the expected NDS:\\\\gamma shows.
        dialog->close();
      }
    });
    QWidget owner;
    TNDK ndk(&owner);
    QCOMPARE(title, QString("Treeauswahl"));
    QCOMPARE(offered, QStringList({"NDS:\\\\ALPHA", "NDS:\\\\BETA", "NDS:\\\\GAMMA"}));
    QCOMPARE(preselected, QString("NDS:\\\\ALPHA"));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join("; ")));
    QCOMPARE(QString::fromStdString(ndk.TreeRoot()), expected);
    // TreeRoot() and the cached FTreeRoot must both hold the chosen tree.
    QCOMPARE(QString::fromStdString(ndk.FTreeRoot), expected);
    // The control was moved to the tree; the directory reports its own spelling.
    QCOMPARE(QString::fromStdString(ndk.NWDir1->FullName()).toUpper(), expected.toUpper());
  }

  void computeTreeRoot_data() {
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("root");
    // The root is the position cut after the tree name, e.g. NDS:\\\\CORP\\Org\\Unit\\asmith gives
    // NDS:\\\\CORP; the root maps to itself, and an empty position gives an empty root.
    QTest::newRow("user") << "NDS:\\\\CORP\\Org\\Unit\\asmith"
                          << "NDS:\\\\CORP";
    QTest::newRow("container") << "NDS:\\\\CORP\\Org"
                               << "NDS:\\\\CORP";
    QTest::newRow("tree root") << "NDS:\\\\CORP"
                               << "NDS:\\\\CORP";
    QTest::newRow("nowhere") << ""
                             << "";
  }

  void computeTreeRoot() {
    QFETCH(QString, position);
    QFETCH(QString, root);
    TestClient client(trees({"CORP"}));
    QWidget owner;
    TNDK ndk(&owner);
    // SetFullName moves the control, and ComputeTreeRoot then derives FTreeRoot from that
    // position.
    ndk.NWDir1->SetFullName(position.toStdString());
    ndk.ComputeTreeRoot();
    QCOMPARE(QString::fromStdString(ndk.FTreeRoot), root);
  }

  void emptyRootIsComputedAgainEachTime() {
    TestClient client(trees({"CORP"}));
    QWidget owner;
    TNDK ndk(&owner);
    ndk.NWDir1->SetFullName("");
    // With FTreeRoot cleared and the control at no position, TreeRoot() returns empty and does not
    // cache it, so the next call computes again from the new position.
    ndk.FTreeRoot.clear();
    QCOMPARE(ndk.TreeRoot(), std::string());
    ndk.NWDir1->SetFullName("NDS:\\\\CORP\\Org\\Unit");
    QCOMPARE(ndk.TreeRoot(), std::string("NDS:\\\\CORP"));
    // Cached from now on: the control's position no longer matters.
    ndk.NWDir1->SetFullName("");
    QCOMPARE(ndk.TreeRoot(), std::string("NDS:\\\\CORP"));
  }

  void noTreeIsOneErrorAndDefaults() {
    // An empty configuration has no tree: one error box naming the missing [[tree]] table, while
    // TNDK still ends up with an empty root and scope 2.
    TestClient client("");
    BoxRecorder boxes;
    QWidget owner;
    TNDK ndk(&owner);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY(boxes.errors[0].contains("keinen [[tree]]"));
    QCOMPARE(ndk.FTreeRoot, std::string());
    QCOMPARE(ndk.FSearchScope, 2);
    QCOMPARE(ndk.TreeRoot(), std::string());
  }

  void unknownTreeTypedIsReportedAndLeavesTheRootEmpty() {
    TestClient client(trees({"ALPHA", "BETA"}));
    BoxRecorder boxes;
    whenModal([](QWidget* modal) {
      auto* dialog = qobject_cast<TTreeSelect*>(modal);
      // A name that is not a configured tree: the error box quotes it, and FTreeRoot stays empty.
      dialog->ComboBox1->setEditText("NDS:\\\\NOWHERE");
      dialog->accept();
    });
    QWidget owner;
    TNDK ndk(&owner);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains("NDS:\\\\NOWHERE"), qPrintable(boxes.errors[0]));
    QCOMPARE(ndk.FTreeRoot, std::string());
  }
};

QTEST_MAIN(TreeSelectTest)
#include "tst_treeselect.moc"
