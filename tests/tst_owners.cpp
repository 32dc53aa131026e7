// Owner assignment on real files: NDK.SetFileOwner through NWVolAdm onto a temp volume.
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "nwclient/automation/ControlError.h"
#include "tests/support/Owners.h"
#include "tests/support/TestClient.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>
#include <QtTest>

using nwclient::ControlError;

namespace {

// lstat reports a symlink's own owner rather than its target's. A missing path ends the whole test
// run through qFatal.
struct stat statOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) qFatal("no %s", path.c_str());
  return status;
}

// The full name used as owner in most tests; the "uid" tests expect it to map to uid 4001.
const std::string kJdoe = "NDS:\\\\CORP\\Org\\jdoe";

// A volume with a home, a file outside the volume, and links that lead out of the home.
struct Layout {
  // The argument chooses how the volume records owners: "uid" tests read st_uid, while "xattr"
  // tests read ownerOf. The layout puts a home with one file on fs1, an empty fs2, and a tree
  // outside the volume with two links from the home into it.
  explicit Layout(const char* owner) : client(ownersConfiguration(owner)) {
    client.writeFile("fs1/home/jdoe/a.txt", "a");
    client.makeDir("fs2");
    client.writeFile("outside/secret.txt", "s");
    client.makeDir("outside/dir");
    client.writeFile("outside/dir/f.txt", "f");
    // The symlink results are not checked; if a link is missing, the later statOf on it stops the
    // run.
    symlink(client.path("outside/secret.txt").c_str(), client.path("fs1/home/jdoe/link-to-file").c_str());
    symlink(client.path("outside/dir").c_str(), client.path("fs1/home/jdoe/link-to-dir").c_str());
  }
  TestClient client;
  QWidget owner;
  // Declared after owner, so the widget exists when TNDK takes it as its parent, and it is
  // destroyed before the widget.
  TNDK ndk{&owner};
};

void requireRoot() {
  // Skips the current test when the effective uid is not 0.
  if (geteuid() != 0) QSKIP("changing a file's owner needs root");
}

}  // namespace

class OwnersTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test.
  void initTestCase() { framework::applyApplicationLook(); }

  void userBecomesTheOwnerAndTheGroupStays() {
    requireRoot();
    Layout layout("uid");
    const std::string file = layout.client.path("fs1/home/jdoe/a.txt");
    // Sets the group to a value the code under test has no reason to pick, so the later check
    // shows that only the user changed.
    chown(file.c_str(), 0, 777);
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", kJdoe);
    QCOMPARE(statOf(file).st_uid, uid_t(4001));
    QCOMPARE(statOf(file).st_gid, gid_t(777));
  }

  void idFromTheSystemWhenTheDirectoryHasNone() {
    requireRoot();
    Layout layout("uid");
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || nobody->pw_uid < 1000) QSKIP("no ordinary system user 'nobody'");
    // The volume UNC is written in lower case here, so the volume lookup must ignore case.
    layout.ndk.SetFileOwner("\\\\fs1\\users\\home\\jdoe\\a.txt", "NDS:\\\\CORP\\Org\\nobody");
    QCOMPARE(statOf(layout.client.path("fs1/home/jdoe/a.txt")).st_uid, nobody->pw_uid);
  }

  // Users who cannot be given files are refused with a message that names them: no id
  // known, an id that is no number, or the id of a system account (uid 0, or below the
  // first ordinary uid), whether the directory names it or a system user of that name has it.
  void usersThatAreRefused_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("said");
    // An empty list means that only the user's own name must appear in the message.
    QTest::newRow("no id anywhere") << "NDS:\\\\CORP\\Org\\ghost-halvorn" << QStringList{};
    QTest::newRow("id that is no number") << "NDS:\\\\CORP\\Org\\badid" << QStringList{"12x"};
    QTest::newRow("no such user") << "NDS:\\\\CORP\\Org\\nosuchuser-halvorn" << QStringList{};
    QTest::newRow("system user by name")
        << "NDS:\\\\CORP\\Org\\daemon" << QStringList{"Benutzerkennung 1 ", "Systemkonto"};
    QTest::newRow("uid 0 in the directory")
        << "NDS:\\\\CORP\\Org\\admin0" << QStringList{"Benutzerkennung 0 ", "Systemkonto"};
  }

  void usersThatAreRefused() {
    QFETCH(QString, user);
    QFETCH(QStringList, said);
    Layout layout("uid");
    // Taken before the call, so the test can show that a refusal changed nothing.
    const struct stat before = statOf(layout.client.path("fs1/home/jdoe/a.txt"));
    try {
      layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", user.toStdString());
      // Reached only when SetFileOwner returns without throwing.
      QFAIL("accepted");
    } catch (const ControlError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains(user), qPrintable(text));
      for (const QString& part : said) QVERIFY2(text.contains(part), qPrintable(text));
    }
    QCOMPARE(statOf(layout.client.path("fs1/home/jdoe/a.txt")).st_uid, before.st_uid);
  }

  // Without root a "uid" volume's owners cannot change: the message says so in plain words
  // and names the file by its UNC path and its path on this machine.
  void withoutRootTheMessageSaysSo() {
    // As root, the test first makes the home's folders traversable and hands the file to uid
    // 65534, then drops only the effective uid so it can return to 0 afterwards.
    Layout layout("uid");
    const std::string file = layout.client.path("fs1/home/jdoe/a.txt");
    bool dropped = false;
    if (geteuid() == 0) {
      // Every folder on the way must be open to the account the test becomes.
      for (QString dir = QString::fromStdString(layout.client.path("fs1/home/jdoe")); dir.size() > 1;
           dir = QFileInfo(dir).path())
        if (dir.startsWith(layout.client.dir())) chmod(dir.toLocal8Bit().constData(), 0755);
      chmod(layout.client.dir().toLocal8Bit().constData(), 0755);
      // The file belongs to the lowered account, so ownership is not what stops the change; the
      // lack of root is.
      chown(file.c_str(), 65534, 65534);
      QVERIFY(seteuid(65534) == 0);
      dropped = true;
    }
    QString text;
    try {
      layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", kJdoe);
    } catch (const ControlError& error) {
      text = QString::fromUtf8(error.what());
    }
    // Restores root before any assertion, so a failing check cannot leave the process unprivileged
    // for later tests.
    if (dropped) QVERIFY(seteuid(0) == 0);
    QVERIFY2(text.contains("nur als root"), qPrintable(text));
    // The message names the file as its UNC path followed by its local path in parentheses.
    QVERIFY2(text.contains("\\\\FS1\\USERS\\home\\jdoe\\a.txt (" + QString::fromStdString(file) + ")"),
             qPrintable(text));
  }

  void fileWithTheOwnerAlreadyIsNotTouched() {
    requireRoot();
    Layout layout("uid");
    const std::string file = layout.client.path("fs1/home/jdoe/a.txt");
    // The file already has the expected uid and the setuid bit. A chown would typically clear that
    // bit and would update ctime, so the test can detect an unneeded call.
    chown(file.c_str(), 4001, 0);
    chmod(file.c_str(), 04755);
    const struct stat before = statOf(file);
    // The pause makes any change to the file land on a visibly later ctime.
    QTest::qWait(20);
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", kJdoe);
    const struct stat after = statOf(file);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    QCOMPARE(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  }

  void aLinkGetsTheOwnerItselfNeverItsTarget() {
    requireRoot();
    Layout layout("uid");
    const struct stat target = statOf(layout.client.path("outside/secret.txt"));
    // The link's uid changes, while its target outside the volume keeps its owner.
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\link-to-file", kJdoe);
    QCOMPARE(statOf(layout.client.path("fs1/home/jdoe/link-to-file")).st_uid, uid_t(4001));
    QCOMPARE(statOf(layout.client.path("outside/secret.txt")).st_uid, target.st_uid);
  }

  void pathsThatLeaveTheVolumeAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("through a link") << "\\\\FS1\\USERS\\home\\jdoe\\link-to-dir\\f.txt"
                                    << "Verknüpfung";
    QTest::newRow("up and out") << "\\\\FS1\\USERS\\home\\..\\..\\outside\\secret.txt"
                                << "aus dem Volume";
    QTest::newRow("unknown volume") << "\\\\FS9\\GONE\\home\\jdoe\\a.txt"
                                    << "Volume nicht gefunden";
  }

  void pathsThatLeaveTheVolumeAreRefused() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    Layout layout("uid");
    const struct stat secret = statOf(layout.client.path("outside/secret.txt"));
    const struct stat inner = statOf(layout.client.path("outside/dir/f.txt"));
    try {
      layout.ndk.SetFileOwner(path.toStdString(), kJdoe);
      QFAIL("accepted");
    } catch (const ControlError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains(reason), qPrintable(text));
      // Sections 0 to 3 of \\FS1\USERS\... are "", "", FS1 and USERS, so the message must contain
      // the volume's UNC \\FS1\USERS.
      QVERIFY2(text.contains(path.section('\\', 0, 3)), qPrintable(text));
    }
    // Neither file outside the volume may have changed owner, whichever path was refused.
    QCOMPARE(statOf(layout.client.path("outside/secret.txt")).st_uid, secret.st_uid);
    QCOMPARE(statOf(layout.client.path("outside/dir/f.txt")).st_uid, inner.st_uid);
  }

  void aFileOnAnotherVolumeIsRefused() {
    Layout layout("uid");
    // The admin object is bound to a different volume, so a file on \\FS1\USERS is refused as
    // foreign.
    layout.ndk.NWVolAdm1->SetFullName("\\\\FS2\\DATA");
    QVERIFY_THROWS_EXCEPTION(ControlError,
                             layout.ndk.NWVolAdm1->FileEntry("\\\\FS1\\USERS\\home\\jdoe\\a.txt"));
  }

  // In "xattr" mode the full name itself is stored as the owner.
  void extendedAttributeCarriesTheFullName() {
    Layout layout("xattr");
    const std::string file = layout.client.path("fs1/home/jdoe/a.txt");
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", kJdoe);
    QCOMPARE(ownerOf(file, false), kJdoe);
    const struct stat before = statOf(file);
    QTest::qWait(20);
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", kJdoe);
    // Setting the same owner again must not rewrite the attribute, which the unchanged ctime
    // shows.
    QCOMPARE(statOf(file).st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    // A user without any id is accepted here, whereas "uid" mode refuses one.
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\a.txt", "NDS:\\\\CORP\\Org\\ghost-halvorn");
    QCOMPARE(ownerOf(file, false), std::string("NDS:\\\\CORP\\Org\\ghost-halvorn"));
  }

  void extendedAttributeNeverReachesALinksTarget() {
    Layout layout("xattr");
    layout.ndk.SetFileOwner("\\\\FS1\\USERS\\home\\jdoe\\link-to-file", kJdoe);
    // An empty string shows that the link's target received no owner attribute.
    QCOMPARE(ownerOf(layout.client.path("outside/secret.txt"), false), std::string());
  }
};

QTEST_MAIN(OwnersTest)
#include "tst_owners.moc"
