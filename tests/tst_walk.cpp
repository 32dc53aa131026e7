// The home directory walk over the client's file functions, on real folders.
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "framework/EventPump.h"
#include "ndk/ndk_u.h"
#include "nwclient/FileFunctions.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/ControlError.h"
#include "tests/support/DeepChain.h"
#include "tests/support/Modal.h"
#include "tests/support/Owners.h"
#include "tests/support/Recording.h"
#include "tests/support/TestClient.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QtTest>

using nwclient::ControlError;
using nwclient::DispatchPtr;
using nwclient::DispId;
using nwclient::InvokeKind;
using nwclient::Variant;

namespace {

// The user name every walk sets as FCurrentUser; the deep-chain and hostile-home tests read it
// back as the owner actually written to disk.
const std::string kJdoe = "NDS:\\\\CORP\\Org\\jdoe";

// Records the paths NWVolAdm is asked for; `failOn` makes that file's owner fail.
struct OwnerRecorder {
  // Each fake object writes its calls into this log; the walk test expects three entries per file.
  Recorder recorder;
  // Full UNC path whose file object throws on use; empty by default, so no file fails.
  std::string failOn;
  // The handlers capture `this`, so an OwnerRecorder must stay where it was built and never be
  // copied or moved.
  FakeRegistration volAdm{
      recorder, nwclient::classid::NWVolAdm, "NWVolAdm",
      [this](DispId member, InvokeKind, const std::vector<Variant>& args) -> Variant {
        // Only member 17 yields a file object; every other call on NWVolAdm returns an empty
        // Variant.
        if (member != 17) return {};
        // The path is the first argument; `at` throws std::out_of_range if the call carries none.
        const std::string path = args.at(0).toText();
        files.push_back(path);
        // Each returned object remembers its own path, so a later call on it can be checked
        // against failOn.
        return DispatchPtr(std::make_shared<FakeDispatch>(
            recorder, "File", [this, path](DispId, InvokeKind, const std::vector<Variant>&) -> Variant {
              // The throw comes before the push, so a failed path appears in `files` but never in
              // `owned`.
              if (path == failOn) throw ControlError("Zugriff verweigert: " + path);
              owned.push_back(path);
              return {};
            }));
      }};
  std::vector<std::string> files;
  std::vector<std::string> owned;
};

// Sorting removes the file system's enumeration order, so comparisons test only which paths were
// visited.
QStringList sorted(const std::vector<std::string>& paths) {
  QStringList out;
  for (const std::string& p : paths) out << QString::fromStdString(p);
  out.sort();
  return out;
}

// Effective uid 0 bypasses permission bits, which decides both skipping the unreadable case and
// choosing uid ownership mode.
bool amRoot() { return geteuid() == 0; }

}  // namespace

class WalkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  // On Linux the hidden files are the dot files: they belong to the user like any other.
  void walksFilesDepthFirstDotNamesIncluded() {
    OwnerRecorder owners;
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/home/jdoe/a.txt");
    client.writeFile("fs1/home/jdoe/.profile");
    client.writeFile("fs1/home/jdoe/.cache/blob");
    client.writeFile("fs1/home/jdoe/sub/b.txt");
    client.writeFile("fs1/home/jdoe/sub/deeper/c.txt");
    client.makeDir("fs1/home/jdoe/emptydir");
    TForm1 form;
    form.FCurrentUser = kJdoe;
    form.ProcessHomeDirectory("\\\\FS1\\USERS\\home\\jdoe");
    // Five files are expected: the dot names are included, and the empty folder contributes
    // nothing.
    QCOMPARE(sorted(owners.owned),
             (QStringList{"\\\\FS1\\USERS\\home\\jdoe\\.cache\\blob", "\\\\FS1\\USERS\\home\\jdoe\\.profile",
                          "\\\\FS1\\USERS\\home\\jdoe\\a.txt", "\\\\FS1\\USERS\\home\\jdoe\\sub\\b.txt",
                          "\\\\FS1\\USERS\\home\\jdoe\\sub\\deeper\\c.txt"}));
    // The walk must close every search it opened, leaving none open.
    QCOMPARE(nwclient::OpenFileSearches(), 0);
    // Every file is one positioning, one entry, one owner, in that order.
    QCOMPARE(owners.recorder.log.size(), std::size_t(15));
    // The first log entry puts the volume root, without the home path.
    QCOMPARE(owners.recorder.log[0], std::string("NWVolAdm.put 1 ('\\\\FS1\\USERS')"));
  }

  void aSubdirectoryIsWalkedBeforeTheNextEntry() {
    OwnerRecorder owners;
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/h/x/1");
    client.writeFile("fs1/h/x/2");
    client.writeFile("fs1/h/y");
    client.writeFile("fs1/h/z/3");
    TForm1 form;
    form.FCurrentUser = kJdoe;
    form.ProcessHomeDirectory("\\\\FS1\\USERS\\h");
    // Whatever order the file system gives, a folder's files come together.
    QStringList order;
    // Splitting "\\FS1\USERS\h\x\1" on backslashes gives "", "", "FS1", "USERS", "h", "x", "1";
    // field 5 is "x", or "y" / "z" for the other entries.
    for (const std::string& path : owners.owned) order << QString::fromStdString(path).section('\\', 5, 5);
    const int x1 = order.indexOf("x"), x2 = order.lastIndexOf("x");
    // A difference of 1 means both files of x were owned one right after the other, with nothing
    // in between.
    QCOMPARE(x2 - x1, 1);
    QCOMPARE(order.size(), 4);
  }

  void trailingBackslashGetsNoSecond() {
    OwnerRecorder owners;
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/top.txt");
    TForm1 form;
    form.FCurrentUser = kJdoe;
    // The expected path has a single backslash before top.txt, so the walk must not add a
    // separator after one already present.
    form.ProcessHomeDirectory("\\\\FS1\\USERS\\");
    QCOMPARE(sorted(owners.owned), QStringList{"\\\\FS1\\USERS\\top.txt"});
  }

  void homesThatYieldNothing_data() {
    QTest::addColumn<QString>("layout");
    QTest::newRow("empty home") << "empty";
    QTest::newRow("directories only") << "dirs";
    QTest::newRow("home gone") << "gone";
    QTest::newRow("dot folders only") << "dots";
    QTest::newRow("no read access") << "unreadable";
  }

  void homesThatYieldNothing() {
    QFETCH(QString, layout);
    // Running as root would read the folder anyway, so this row could not show anything.
    if (layout == "unreadable" && amRoot()) QSKIP("root reads every folder");
    OwnerRecorder owners;
    TestClient client(ownersConfiguration("xattr"));
    client.makeDir("fs1/home/jdoe");
    if (layout == "dirs") client.makeDir("fs1/home/jdoe/a/b/c");
    // The home is made and then removed, so the walk starts on a path that no longer exists.
    if (layout == "gone") rmdir(client.path("fs1/home/jdoe").c_str());
    if (layout == "dots") client.makeDir("fs1/home/jdoe/.hidden/.more");
    if (layout == "unreadable") {
      client.writeFile("fs1/home/jdoe/f");
      // Mode 0 leaves the file f present but impossible to list.
      chmod(client.path("fs1/home/jdoe").c_str(), 0);
    }
    BoxRecorder boxes;
    TForm1 form;
    form.FCurrentUser = kJdoe;
    form.ProcessHomeDirectory("\\\\FS1\\USERS\\home\\jdoe");
    // No file object was even requested, so nothing was counted as owned.
    QVERIFY(owners.files.empty());
    // None of these homes may produce an error box; they simply yield nothing.
    QVERIFY(boxes.errors.isEmpty());
    // Permissions are restored so the test folder can be cleaned up; for the removed home this
    // chmod just fails.
    chmod(client.path("fs1/home/jdoe").c_str(), 0755);
  }

  void firstFailureStopsTheWalkAndClosesEveryEnumeration() {
    OwnerRecorder owners;
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/h/a/b/c/bad.txt");
    client.writeFile("fs1/h/a/b/c/other.txt");
    client.writeFile("fs1/h/z/later.txt");
    // The deepest file fails, so the walk is four searches deep when the exception is thrown.
    owners.failOn = "\\\\FS1\\USERS\\h\\a\\b\\c\\bad.txt";
    TForm1 form;
    form.FCurrentUser = kJdoe;
    // The value starts below zero so the first pump's sample always replaces it.
    int walksOpen = -1;
    framework::ScopedPumpHook pumpHook(
        [&] { walksOpen = std::max(walksOpen, nwclient::OpenFileSearches()); });
    QVERIFY_THROWS_EXCEPTION(ControlError, form.ProcessHomeDirectory("\\\\FS1\\USERS\\h"));
    QVERIFY(walksOpen >= 4);  // h, a, b and c were open at once
    // Even when leaving by exception, every search that was opened has been closed.
    QCOMPARE(nwclient::OpenFileSearches(), 0);
    // The failing path was the last one requested, so later.txt and other.txt were never reached.
    QCOMPARE(owners.files.back(), owners.failOn);
    for (const std::string& done : owners.owned) QVERIFY(done != owners.failOn);
  }

  void isDirectory_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("directory");
    QTest::newRow("directory") << "\\\\FS1\\USERS\\home" << true;
    QTest::newRow("volume root") << "\\\\FS1\\USERS" << true;
    QTest::newRow("file") << "\\\\FS1\\USERS\\home\\f.txt" << false;
    QTest::newRow("missing") << "\\\\FS1\\USERS\\nothing" << false;
    QTest::newRow("empty") << "" << false;
    // Symbolic links are not reported as directories, nor is anything reached through one.
    QTest::newRow("link to a directory") << "\\\\FS1\\USERS\\link" << false;
    QTest::newRow("through a link") << "\\\\FS1\\USERS\\link\\inner" << false;
    QTest::newRow("unknown volume") << "\\\\FS9\\GONE\\home" << false;
  }

  void isDirectory() {
    QFETCH(QString, path);
    QFETCH(bool, directory);
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/home/f.txt");
    client.makeDir("outside/inner");
    // fs1/link points to the absolute path of outside, which lies beyond the volume and contains
    // inner.
    symlink(client.path("outside").c_str(), client.path("fs1/link").c_str());
    QCOMPARE(IsDirectory(path.toStdString()), directory);
  }

  void enumerationHonoursTheAttributeMask() {
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/d/file");
    client.writeFile("fs1/d/.hidden");
    client.makeDir("fs1/d/sub");
    auto names = [](std::uint32_t mask) {
      QStringList out;
      nwclient::FindData found;
      nwclient::FileSearch* search = nwclient::FindFirstFile("\\\\FS1\\USERS\\d\\*.*", mask, found);
      // A null search means nothing matched, so the list stays empty and there is nothing to
      // close.
      if (!search) return out;
      // A do-while is used because FindFirstFile has already filled `found` with the first entry.
      do out << QString::fromStdString(found.name);
      while (nwclient::FindNextFile(search, found));
      nwclient::FindClose(search);
      out.sort();
      return out;
    };
    // Mask 63 also returns the . and .. entries; mask 0 returns only the plain file.
    QCOMPARE(names(63), (QStringList{".", "..", ".hidden", "file", "sub"}));
    QCOMPARE(names(0), QStringList{"file"});
    QCOMPARE(names(2), (QStringList{".hidden", "file"}));
  }

  void deepTreeUnderALowOpenFileLimit() {
    TestClient client(ownersConfiguration("xattr"));
    client.makeDir("fs1/deep");
    // Deeper than PATH_MAX allows in one piece.
    makeDeepChain(client.path("fs1/deep"), 1500, false);

    walkWithFewDescriptors("\\\\FS1\\USERS\\deep", kJdoe, 256);
    // The owner really reached the bottom, 1,500 levels down.
    QCOMPARE(ownerAttributeInChain(client.path("fs1/deep"), 1500, "bottom"), kJdoe);
    removeDeepChain(client.path("fs1/deep"));
  }

  void hostileHomeChangesNothingOutside() {
    // As root, ownership is checked by numeric uid; otherwise it is checked through an extended
    // attribute holding the name.
    const bool uidMode = amRoot();
    TestClient client(ownersConfiguration(uidMode ? "uid" : "xattr"));
    const std::string home = "fs1/home/jdoe/";
    client.writeFile(home + "plain.txt");
    client.writeFile(home + "back\\slash.txt");
    // The name contains a byte that is not valid UTF-8.
    client.writeFile(home + "caf\xE9-latin1.txt");
    client.writeFile(home + "swapme/inner.txt");
    client.writeFile(home + "kept/deep.txt");
    client.writeFile("fs1/elsewhere/onvolume.txt");
    client.writeFile("outside/file.txt");
    client.writeFile("outside/dir/file.txt");
    symlink(client.path("outside/file.txt").c_str(), client.path(home + "to-outside-file").c_str());
    symlink(client.path("outside/dir").c_str(), client.path(home + "to-outside-dir").c_str());
    symlink(client.path("fs1/elsewhere").c_str(), client.path(home + "to-volume-dir").c_str());
    // This relative target resolves from fs1/home/jdoe through ../.. to fs1, and then to
    // elsewhere/onvolume.txt.
    symlink("../../elsewhere/onvolume.txt", client.path(home + "to-volume-file").c_str());

    // These files must keep their owners; the last entry is where swapme's file ends up after the
    // swap.
    const std::vector<std::string> outside{"outside/file.txt", "outside/dir/file.txt",
                                           "fs1/elsewhere/onvolume.txt", "outside/swapped/inner.txt"};
    // Once the home's entries are read, its folder "swapme" is moved away and a link to
    // the outside put in its place.
    int pumps = 0;
    framework::ScopedPumpHook pumpHook([&] {
      // Only the second pump performs the swap, after the home's entries have been read.
      if (++pumps != 2) return;
      rename(client.path(home + "swapme").c_str(), client.path("outside/swapped").c_str());
      symlink(client.path("outside/dir").c_str(), client.path(home + "swapme").c_str());
    });
    std::map<std::string, std::string> before;
    {
      // The form is scoped so it is destroyed before the owners are checked.
      TForm1 form;
      form.FCurrentUser = kJdoe;
      for (const std::string& file : outside)
        if (file != "outside/swapped/inner.txt") before[file] = ownerOf(client.path(file), uidMode);
      // This file is still inside the home at this point, so its owner is read there, before it is
      // moved.
      before["outside/swapped/inner.txt"] = ownerOf(client.path(home + "swapme/inner.txt"), uidMode);
      form.ProcessHomeDirectory("\\\\FS1\\USERS\\home\\jdoe");
    }
    // More than two pumps shows the swap happened and the walk went on afterwards.
    QVERIFY(pumps > 2);

    // In uid mode the walk is expected to set numeric uid 4001; otherwise the attribute must hold
    // the user name.
    const std::string owner = uidMode ? "4001" : kJdoe;
    for (const std::string& file : outside)
      QVERIFY2(ownerOf(client.path(file), uidMode) == before[file], file.c_str());
    // Files with a backslash and a non-UTF-8 byte in their names must still be given the owner.
    for (const std::string& file : {std::string("plain.txt"), std::string("back\\slash.txt"),
                                    std::string("caf\xE9-latin1.txt"), std::string("kept/deep.txt")})
      QVERIFY2(ownerOf(client.path(home + file), uidMode) == owner, file.c_str());
    if (uidMode)  // the links themselves, never their targets
      for (const char* link : {"to-outside-file", "to-outside-dir", "to-volume-dir", "to-volume-file"})
        QVERIFY2(ownerOf(client.path(home + link), uidMode) == owner, link);
  }
};

QTEST_MAIN(WalkTest)
#include "tst_walk.moc"
