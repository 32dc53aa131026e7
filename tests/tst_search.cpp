// The object search: NDK's synchronous SearchObjects over NWDir's asynchronous search.
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/ControlError.h"
#include "tests/support/FakeControls.h"
#include "tests/support/Modal.h"
#include "tests/support/TestClient.h"

#include <QtTest>

using nwclient::ControlError;
using nwclient::DispId;
using nwclient::InvokeKind;
using nwclient::Variant;
using nwclient::VariantArray;
using Log = std::vector<std::string>;

namespace {

// Delivery picks when the fake fires event 4: DuringStartSearch fires it synchronously inside the
// StartSearch call, before that call returns to SearchObjects; Posted queues it, so it arrives
// only once SearchObjects runs the event loop while it waits.
enum class Delivery { DuringStartSearch, Posted };

// Makes the fake NWDir answer StartSearch with `results`, delivered as asked.
void answerSearches(FakeControls& controls, Variant results, Delivery delivery = Delivery::Posted) {
  // Takes the last fake directory control created, so the helper must be called after TNDK is
  // constructed; the answer is attached to that control.
  FakeComponent* dir = controls.dir.last.get();
  dir->setAnswer(
      [dir, results, delivery](DispId member, InvokeKind kind, const std::vector<Variant>&) -> Variant {
        // Only member 15 invoked as a method, the call the logs record as NWDir.call 15, triggers
        // the results event; every other call gets an empty Variant, so TNDK's other calls go
        // through unchanged.
        if (member == 15 && kind == InvokeKind::Method) {
          if (delivery == Delivery::DuringStartSearch)
            dir->fireEvent(4, {results});
          else
            dir->postEvent(4, {results});
        }
        return {};
      });
}

// Renders each entry as "dotted name | full name", e.g. "jdoe.Org | NDS:\\\\TREE\\Org\\jdoe", so
// one QCOMPARE checks both texts and their order.
QStringList entries(const TResultList& list) {
  QStringList out;
  for (int i = 0; i < list.count(); ++i)
    out << QString::fromStdString(list.string(i) + " | " + list.object(i)->FFullName);
  return out;
}

// Builds a results array with an explicit lower bound, so rows can check that elements are read
// from the array's own bound (rows with 1 and -5 must give the same entries as 0).
Variant names(std::int32_t lowerBound, std::initializer_list<Variant> elements) {
  return VariantArray(lowerBound, std::vector<Variant>(elements));
}

// One tree, CORP, read from the corp.ldif fixture; only the real-search tests use it.
const char* kCorp = R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/corp.ldif"
)";

}  // namespace

class SearchTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  void rootAliasInAnyCase_data() {
    QTest::addColumn<QString>("context");
    // The three spellings check that the [Root] alias matches in any case; each must reach the
    // fake as the control's own position 'NDS:\\\\FAKE' with scope 2.
    QTest::newRow("[Root]") << "[Root]";
    QTest::newRow("[root]") << "[root]";
    QTest::newRow("[ROOT]") << "[ROOT]";
  }

  void rootAliasInAnyCase() {
    QFETCH(QString, context);
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    // An empty results array lets SearchObjects finish at once, so only the outgoing call is
    // checked.
    answerSearches(controls, names(0, {}));
    // Drops the calls TNDK made while it was being constructed, leaving exactly the one
    // StartSearch call to compare.
    controls.recorder.clear();
    TResultList list;
    ndk.SearchObjects(context.toStdString(), "", "User", &list);
    QCOMPARE(controls.recorder.log, (Log{"NWDir.call 15 ('', 'User', 2, 'NDS:\\\\FAKE', 0)"}));
  }

  void scopeCodeFollowsSetSubtreeSearch_data() {
    QTest::addColumn<int>("call");  // -1: no call since creation
    QTest::addColumn<int>("scope");
    // Scope codes traced: with no SetSubtreeSearch call the default gives 2,
    // SetSubtreeSearch(false) gives 1 and SetSubtreeSearch(true) gives 2.
    QTest::newRow("never set") << -1 << 2;
    QTest::newRow("false") << 0 << 1;
    QTest::newRow("true") << 1 << 2;
  }

  void scopeCodeFollowsSetSubtreeSearch() {
    QFETCH(int, call);
    QFETCH(int, scope);
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    answerSearches(controls, names(0, {}));
    // call is 0 or 1 here, so call == 1 gives the bool argument; -1 skips the call to test the
    // value TNDK starts with.
    if (call >= 0) ndk.SetSubtreeSearch(call == 1);
    controls.recorder.clear();
    TResultList list;
    ndk.SearchObjects("NDS:\\\\FAKE\\Org", "", "User", &list);
    QCOMPARE(controls.recorder.log,
             (Log{"NWDir.call 15 ('', 'User', " + std::to_string(scope) + ", 'NDS:\\\\FAKE\\Org', 0)"}));
  }

  void resultsBecomeEntries_data() {
    QTest::addColumn<Variant>("results");
    QTest::addColumn<int>("delivery");
    QTest::addColumn<QStringList>("expected");
    // Every row except the empty array must give these two entries; the dotted name comes from the
    // full name, e.g. NDS:\\\\TREE\\Org\\Sub\\asmith becomes asmith.Sub.Org, with the parts after
    // the tree reversed.
    const QStringList two{"jdoe.Org | NDS:\\\\TREE\\Org\\jdoe",
                          "asmith.Sub.Org | NDS:\\\\TREE\\Org\\Sub\\asmith"};
    QTest::newRow("two in order") << names(0, {"NDS:\\\\TREE\\Org\\jdoe", "NDS:\\\\TREE\\Org\\Sub\\asmith"})
                                  << 1 << two;
    QTest::newRow("lower bound 1") << names(1, {"NDS:\\\\TREE\\Org\\jdoe", "NDS:\\\\TREE\\Org\\Sub\\asmith"})
                                   << 1 << two;
    QTest::newRow("lower bound -5") << names(-5,
                                             {"NDS:\\\\TREE\\Org\\jdoe", "NDS:\\\\TREE\\Org\\Sub\\asmith"})
                                    << 1 << two;
    // An empty string element adds no entry and, unlike a null element, raises no error.
    QTest::newRow("empty element skipped")
        << names(0, {"NDS:\\\\TREE\\Org\\jdoe", "", "NDS:\\\\TREE\\Org\\Sub\\asmith"}) << 1 << two;
    QTest::newRow("empty array") << names(0, {}) << 1 << QStringList();
    // Delivery 0 fires the completion inside StartSearch, so SearchObjects must cope with results
    // that arrive before it starts waiting.
    QTest::newRow("completion during StartSearch")
        << names(0, {"NDS:\\\\TREE\\Org\\jdoe", "NDS:\\\\TREE\\Org\\Sub\\asmith"}) << 0 << two;
  }

  void resultsBecomeEntries() {
    QFETCH(Variant, results);
    QFETCH(int, delivery);
    QFETCH(QStringList, expected);
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    answerSearches(controls, results, delivery == 0 ? Delivery::DuringStartSearch : Delivery::Posted);
    // Collects the message boxes shown during the search; valid results must show none.
    BoxRecorder boxes;
    TResultList list;
    ndk.SearchObjects("NDS:\\\\TREE\\Org", "", "User", &list);
    QCOMPARE(entries(list), expected);
    QVERIFY(boxes.errors.isEmpty());
    // FSearching must be cleared when SearchObjects returns, or the next search would count as
    // still running.
    QVERIFY(!ndk.FSearching);
  }

  void aSearchAppendsToWhatTheListHolds() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    answerSearches(controls, names(0, {"NDS:\\\\T\\O\\b"}));
    TResultList list;
    // The entry already in the list stays first: SearchObjects appends to the list and does not
    // clear it.
    list.add("a.O", std::make_unique<TNDSObj>("NDS:\\\\T\\O\\a"));
    ndk.SearchObjects("NDS:\\\\T\\O", "", "User", &list);
    QCOMPARE(entries(list), (QStringList{"a.O | NDS:\\\\T\\O\\a", "b.O | NDS:\\\\T\\O\\b"}));
  }

  void brokenResultsAreOneErrorAndTheSearchEnds_data() {
    QTest::addColumn<Variant>("results");
    QTest::addColumn<QStringList>("kept");
    // A plain string instead of an array keeps nothing; a null element ends processing, so a stays
    // and c after it is never added.
    QTest::newRow("not an array") << Variant("NDS:\\\\T\\O\\a") << QStringList();
    QTest::newRow("element without text") << names(0, {"NDS:\\\\T\\O\\a", Variant::null(), "NDS:\\\\T\\O\\c"})
                                          << QStringList{"a.O | NDS:\\\\T\\O\\a"};
  }

  void brokenResultsAreOneErrorAndTheSearchEnds() {
    QFETCH(Variant, results);
    QFETCH(QStringList, kept);
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    answerSearches(controls, results);
    BoxRecorder boxes;
    TResultList list;
    ndk.SearchObjects("NDS:\\\\T\\O", "", "User", &list);
    // Exactly one error box for the broken results, and FSearching is cleared so the search counts
    // as ended.
    QCOMPARE(boxes.errors.size(), 1);
    QCOMPARE(entries(list), kept);
    QVERIFY(!ndk.FSearching);
  }

  void aCompletionWithNoSearchOutstandingTouchesNoList() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    answerSearches(controls, names(0, {"NDS:\\\\T\\O\\a"}));
    {
      TResultList list;
      ndk.SearchObjects("NDS:\\\\T\\O", "", "User", &list);
      QCOMPARE(list.count(), 1);
    }
    // The list is gone; a late completion must not reach it.
    BoxRecorder boxes;
    // Fires event 4 with no SearchObjects running; TNDK must ignore it instead of writing into the
    // destroyed list, and must show no error.
    controls.dir.last->fireEvent(4, {names(0, {"NDS:\\\\T\\O\\late"})});
    QVERIFY(boxes.errors.isEmpty());
    QVERIFY(!ndk.FSearching);
  }

  void startSearchFailureGoesToTheCaller() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    // Member 15 throws, so StartSearch fails before any results event can be raised.
    controls.dir.last->setAnswer([](DispId member, InvokeKind, const std::vector<Variant>&) -> Variant {
      if (member == 15) throw ControlError("Suchbasis nicht gefunden");
      return {};
    });
    bool pumped = false;
    // The queued lambda shows whether SearchObjects ran the event loop; after a failed StartSearch
    // it must not have.
    QMetaObject::invokeMethod(
        qApp, [&] { pumped = true; }, Qt::QueuedConnection);
    TResultList list;
    // The ControlError reaches the caller instead of becoming a message box.
    QVERIFY_THROWS_EXCEPTION(ControlError, ndk.SearchObjects("NDS:\\\\T\\O", "", "User", &list));
    QVERIFY(!pumped);
    // FSearching is expected to stay set after the throw; processEvents then runs the queued
    // lambda while pumped still exists.
    QVERIFY(ndk.FSearching);
    QCoreApplication::processEvents();
  }

  void realSearchOverTheLdifTree_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<bool>("subtree");
    QTest::addColumn<QStringList>("found");
    // Against corp.ldif a subtree search from Org finds four users at three depths, in this order;
    // one level finds only jdoe.Org.
    QTest::newRow("organization, subtree")
        << "NDS:\\\\CORP\\Org" << true
        << QStringList{"jdoe.Org", "asmith.Unit.Org", "bnohome.Unit.Org", "cdeep.Sub.Unit.Org"};
    QTest::newRow("organization, its level") << "NDS:\\\\CORP\\Org" << false << QStringList{"jdoe.Org"};
    // A lower-case tree and an upper-case UNIT still match, and names come back in the directory's
    // spelling, asmith.Unit.Org.
    QTest::newRow("unit, its level") << "nds:\\\\corp\\org\\UNIT" << false
                                     << QStringList{"asmith.Unit.Org", "bnohome.Unit.Org"};
    QTest::newRow("tree root, subtree")
        << "[Root]" << true
        << QStringList{"jdoe.Org", "asmith.Unit.Org", "bnohome.Unit.Org", "cdeep.Sub.Unit.Org"};
    // One level below [Root] holds no users, so the list stays empty.
    QTest::newRow("tree root, its level") << "[Root]" << false << QStringList();
    // A context that names a user object, searched one level, gives an empty list and no error.
    QTest::newRow("a unit without users") << "NDS:\\\\CORP\\Org\\Unit\\Sub\\cdeep" << false << QStringList();
  }

  void realSearchOverTheLdifTree() {
    QFETCH(QString, context);
    QFETCH(bool, subtree);
    QFETCH(QStringList, found);
    TestClient client(kCorp);
    QWidget owner;
    TNDK ndk(&owner);
    ndk.SetSubtreeSearch(subtree);
    TResultList list;
    ndk.SearchObjects(context.toStdString(), "", "User", &list);
    QStringList dotted;
    for (int i = 0; i < list.count(); ++i) dotted << QString::fromStdString(list.string(i));
    QCOMPARE(dotted, found);
    // Full names come with the directory's own spelling.
    for (int i = 0; i < list.count(); ++i)
      QVERIFY(QString::fromStdString(list.object(i)->FFullName).startsWith("NDS:\\\\CORP\\Org\\"));
  }

  void realSearchBelowNothingFails() {
    TestClient client(kCorp);
    QWidget owner;
    TNDK ndk(&owner);
    TResultList list;
    // A context naming no directory object fails with ControlError instead of returning an empty
    // list.
    QVERIFY_THROWS_EXCEPTION(ControlError, ndk.SearchObjects("NDS:\\\\CORP\\Nowhere", "", "User", &list));
  }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
