// The adapters speak to the controls by the DISPIDs and with the arguments the controls
// define, and NDK's operations are exactly their sequences of control calls.
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "ndk/NWBrowseLib_TLB.h"
#include "ndk/ndk_u.h"
#include "tests/support/FakeControls.h"
#include "tests/support/Modal.h"

#include <QtTest>

using nwclient::ControlError;
using nwclient::DispatchPtr;
using nwclient::DispId;
using nwclient::InvokeKind;
using nwclient::Variant;
using Log = std::vector<std::string>;

namespace {

// An NWDir whose Entry is a fake entry answering `field` for ReadFieldValue and `layout`
// for the class layout's LayoutName.
Answer directoryWith(Recorder& recorder, Variant field, std::string layout = "User") {
  // Only a get of member 3 yields the Entry. Every other call on NWDir answers Empty, so the name
  // put on member 1 is merely logged.
  return [&recorder, field, layout](DispId member, InvokeKind kind, const std::vector<Variant>&) -> Variant {
    if (member != 3 || kind != InvokeKind::PropertyGet) return {};
    return DispatchPtr(std::make_shared<FakeDispatch>(
        recorder, "Entry",
        [&recorder, field, layout](DispId m, InvokeKind, const std::vector<Variant>&) -> Variant {
          // Member 17 reads the field. An Error variant becomes a thrown ControlError with its
          // text; any other variant is returned as it is. Any other member hands out a Layout that
          // answers layout for every member.
          if (m == 17) {
            if (field.type() == Variant::Type::Error) throw ControlError(field.toText());
            return field;
          }
          return DispatchPtr(std::make_shared<FakeDispatch>(
              recorder, "Layout",
              [layout](DispId, InvokeKind, const std::vector<Variant>&) { return Variant(layout); }));
        }));
  };
}

}  // namespace

// Each test builds its FakeControls before TNDK, so the fakes are registered when the adapter
// creates its controls. Tests clear the log after construction when only later calls matter.
class AdapterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  void creationAsksForTheTreesAndMovesTheDirectory() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    // Construction reads the tree count, then the first tree's name, and puts that name on NWDir
    // member 1. NWSess member 10 is fetched anew for each step.
    QCOMPARE(controls.recorder.log, (Log{"NWSess.get 10", "Trees.get 1", "NWSess.get 10", "Trees.get 2 (0)",
                                         "Tree.get 1", "NWDir.put 1 ('NDS:\\\\FAKE')"}));
    QCOMPARE(ndk.FTreeRoot, std::string("NDS:\\\\FAKE"));
  }

  void treeRootIsCachedAndReadsNoControl() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    controls.recorder.clear();
    // The repeated call, with an empty log, shows TreeRoot is answered from FTreeRoot.
    QCOMPARE(ndk.TreeRoot(), std::string("NDS:\\\\FAKE"));
    QCOMPARE(ndk.TreeRoot(), std::string("NDS:\\\\FAKE"));
    QVERIFY(controls.recorder.log.empty());
  }

  void getObjectClass() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    // dir.last is the NWDir that the constructor created, so an answer set now reaches the
    // adapter.
    controls.dir.last->setAnswer(directoryWith(controls.recorder, {}, "Organizational Unit"));
    controls.recorder.clear();
    QCOMPARE(ndk.GetObjectClass("NDS:\\\\FAKE\\Org\\Unit"), std::string("Organizational Unit"));
    QCOMPARE(controls.recorder.log,
             (Log{"NWDir.put 1 ('NDS:\\\\FAKE\\Org\\Unit')", "NWDir.get 3", "Entry.get 3", "Layout.get 4"}));
  }

  void setFiltersHandsTheTextOnUnchanged() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    controls.recorder.clear();
    ndk.SetFilters("Organizational Unit,Organization,Top");
    QCOMPARE(controls.recorder.log, (Log{"NWDir.put 9 ('Organizational Unit,Organization,Top')"}));
  }

  // Only a plain text comes back. Empty, null, an array of values or a failing entry all give "".
  void readAttribute_data() {
    QTest::addColumn<Variant>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << Variant("\\\\FS1\\USERS\\home\\jdoe") << "\\\\FS1\\USERS\\home\\jdoe";
    QTest::newRow("no value") << Variant() << "";
    QTest::newRow("null") << Variant::null() << "";
    QTest::newRow("several values") << Variant(nwclient::VariantArray(0, {Variant("a"), Variant("b")})) << "";
    QTest::newRow("entry fails") << Variant::error("Lesefehler") << "";
  }

  void readAttribute() {
    QFETCH(Variant, field);
    QFETCH(QString, expected);
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    controls.dir.last->setAnswer(directoryWith(controls.recorder, field));
    controls.recorder.clear();
    QCOMPARE(QString::fromStdString(ndk.ReadAttribute("NDS:\\\\FAKE\\Org\\jdoe", "Home Directory")),
             expected);
    // Every row expects the same three calls, so even a failed read sends them in full.
    QCOMPARE(controls.recorder.log, (Log{"NWDir.put 1 ('NDS:\\\\FAKE\\Org\\jdoe')", "NWDir.get 3",
                                         "Entry.call 17 ('Home Directory', '', False)"}));
  }

  void readAttributeRaisesWhenTheNameIsRefused() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    // The put of the name throws, so ReadAttribute must raise rather than return "".
    controls.dir.last->setAnswer([](DispId member, InvokeKind kind, const std::vector<Variant>&) -> Variant {
      if (member == 1 && kind == InvokeKind::PropertyPut) throw ControlError("Objekt nicht gefunden");
      return {};
    });
    QVERIFY_THROWS_EXCEPTION(ControlError, ndk.ReadAttribute("NDS:\\\\FAKE\\nobody", "Home Directory"));
  }

  void setFileOwnerPositionsTheVolumeForEveryFile() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    controls.volAdm.last->setAnswer([&](DispId member, InvokeKind, const std::vector<Variant>&) -> Variant {
      if (member != 17) return {};
      return DispatchPtr(std::make_shared<FakeDispatch>(controls.recorder, "File"));
    });
    controls.recorder.clear();
    ndk.SetFileOwner("\\\\FS1\\VOL1\\HOME\\JDOE\\a.txt", "NDS:\\\\TREE\\Org\\jdoe");
    ndk.SetFileOwner("\\\\FS1\\VOL1\\HOME\\JDOE\\b.txt", "NDS:\\\\TREE\\Org\\jdoe");
    // The volume is put again before each file, and each file object receives the owner through
    // member 3.
    QCOMPARE(controls.recorder.log,
             (Log{"NWVolAdm.put 1 ('\\\\FS1\\VOL1')", "NWVolAdm.call 17 ('\\\\FS1\\VOL1\\HOME\\JDOE\\a.txt')",
                  "File.put 3 ('NDS:\\\\TREE\\Org\\jdoe')", "NWVolAdm.put 1 ('\\\\FS1\\VOL1')",
                  "NWVolAdm.call 17 ('\\\\FS1\\VOL1\\HOME\\JDOE\\b.txt')",
                  "File.put 3 ('NDS:\\\\TREE\\Org\\jdoe')"}));
  }

  void setFileOwnerPassesTheControlsFailureOn() {
    FakeControls controls;
    QWidget owner;
    TNDK ndk(&owner);
    // Every call on NWVolAdm throws, including the first put of the volume.
    controls.volAdm.last->setAnswer([](DispId, InvokeKind, const std::vector<Variant>&) -> Variant {
      throw ControlError("Zugriff verweigert");
    });
    QVERIFY_THROWS_EXCEPTION(ControlError, ndk.SetFileOwner("\\\\FS1\\VOL1\\a", "NDS:\\\\T\\u"));
  }

  void browseAdapterSetsModeAndSource() {
    FakeControls controls;
    QWidget form;
    TNWBrowse browse(&form);
    auto source = std::make_shared<FakeDispatch>(controls.recorder, "Source");
    browse.SetExpandMode(1);
    browse.SetDirectorySource(source);
    // Mode and source are written as puts of members 2 and 3, and the source is logged only as
    // <dispatch>.
    QCOMPARE(controls.recorder.log, (Log{"NWBrowse.put 2 (1)", "NWBrowse.put 3 (<dispatch>)"}));
  }

  void browseEventReachesTheHandlerWithTheEntrysName() {
    FakeControls controls;
    QWidget form;
    TNWBrowse browse(&form);
    std::string clicked;
    // The handler gets the adapter as sender, and it reads the entry's name through member 1.
    browse.OnEntryClicked = [&](QObject* sender, const INWNetworkName& entry) {
      QCOMPARE(sender, &browse);
      clicked = entry.FullName();
    };
    auto entry = std::make_shared<FakeDispatch>(
        controls.recorder, "Entry",
        [](DispId, InvokeKind, const std::vector<Variant>&) { return Variant("NDS:\\\\FAKE\\Org"); });
    controls.browse.last->fireEvent(1, {DispatchPtr(entry)});
    QCOMPARE(clicked, std::string("NDS:\\\\FAKE\\Org"));
    // The handler's read of the name is the only call logged.
    QCOMPARE(controls.recorder.log, (Log{"Entry.get 1"}));
  }

  void aControlThatCannotBeCreatedFailsTheForm() {
    FakeControls controls;
    // While this factory is registered for NWVolAdm, creating that control throws.
    nwclient::ScopedRegistration broken(nwclient::classid::NWVolAdm, []() -> nwclient::ComponentPtr {
      throw ControlError("NWVolAdm ist nicht installiert.");
    });
    QWidget owner;
    QVERIFY_THROWS_EXCEPTION(ControlError, TNDK ndk(&owner));
  }

  void mainWindowStillShowsWhenNdkCannotBeCreated() {
    FakeControls controls;
    nwclient::ScopedRegistration broken(nwclient::classid::NWVolAdm, []() -> nwclient::ComponentPtr {
      throw ControlError("NWVolAdm ist nicht installiert.");
    });
    BoxRecorder boxes;
    TForm1 form;
    // The form shows the creation error in one error box instead of throwing. It leaves NDK null,
    // disables both buttons and can still be shown.
    QCOMPARE(boxes.errors, QStringList{"NWVolAdm ist nicht installiert."});
    QVERIFY(NDK == nullptr);
    QVERIFY(!form.buAusfuehren->isEnabled());
    QVERIFY(!form.BuContext->isEnabled());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }
};

QTEST_MAIN(AdapterTest)
#include "tst_adapters.moc"
