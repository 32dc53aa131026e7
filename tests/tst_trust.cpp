// Halvorn runs as root over folders its users can write: what a home, a directory entry or
// a user's files hold must never give a file to the wrong user or stop everyone's run.
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "framework/EventPump.h"
#include "ndk/ndk_u.h"
#include "nwclient/FileFunctions.h"
#include "nwclient/LdifStore.h"
#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"
#include "tests/support/DeepChain.h"
#include "tests/support/Modal.h"
#include "tests/support/Owners.h"
#include "tests/support/TestClient.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QtTest>

namespace {

bool amRoot() { return geteuid() == 0; }
const char* ownerMode() { return amRoot() ? "uid" : "xattr"; }

const QString kDashes(52, '-');

std::string configuration() {
  return std::string(R"(
[[tree]]
name = "CORP"
source = "ldif:@DIR@/tree.ldif"

[[volume]]
unc = '\\FS1\USERS'
path = "@DIR@/fs1"
owner = ")") +
         ownerMode() + "\"\n";
}

// One user entry of the tree: its RDN, its uid and its home directory value (none: "").
struct User {
  std::string rdn;
  int uid;
  std::string home;
};

std::string ldifOf(const std::vector<User>& users, const std::string& extra = {}) {
  std::string text =
      "dn: o=Org\nobjectClass: organization\no: Org\n\n"
      "dn: cn=FS1_USERS,o=Org\nobjectClass: device\ncn: FS1_USERS\n\n";
  for (const User& user : users) {
    const std::string value = user.rdn.substr(user.rdn.find('=') + 1);
    text += "dn: " + user.rdn + ",o=Org\nobjectClass: inetOrgPerson\n" +
            user.rdn.substr(0, user.rdn.find('=')) + ": " + value + "\nsn: " + value +
            "\nuidNumber: " + std::to_string(user.uid) + "\n";
    if (!user.home.empty()) text += "ndsHomeDirectory: " + user.home + "\n";
    text += "\n";
  }
  return text + extra;
}

// A tree and a volume in a temp folder, and the main window over them; the run is started
// directly, as the run button does after both dialogs.
struct World {
  explicit World(const std::string& ldif) {
    client.writeFile("tree.ldif", ldif);
    form = std::make_unique<TForm1>();
  }
  std::string volume(const std::string& relative = {}) const { return client.path("fs1/" + relative); }
  void file(const std::string& relative, uid_t owner = 0) const {
    client.writeFile("fs1/" + relative, "x");
    if (amRoot()) lchown(volume(relative).c_str(), owner, static_cast<gid_t>(-1));
  }
  // The owner a run would leave: the uid in "uid" mode, the full name in "xattr" mode.
  std::string owner(const std::string& relative) const { return ownerOf(volume(relative), amRoot()); }
  static std::string expected(int uid, const std::string& fullName) {
    return amRoot() ? std::to_string(uid) : fullName;
  }
  QStringList run(const std::string& context, bool subtree = false) {
    form->FContext = context;
    form->ChSub->setChecked(subtree);
    form->SetRunButtonGlyph(form->FCancelGlyph.get());
    try {
      form->RunOwnerAssignment();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    QStringList lines;
    for (int i = 0; i < form->ListBox1->count(); ++i) lines << form->ListBox1->item(i)->text();
    return lines;
  }
  TestClient client{configuration()};
  std::unique_ptr<TForm1> form;
  QString failure;
};

QString line(const QString& name, const QString& value) { return name.leftJustified(40) + " " + value; }

void requireRoot() {
  if (!amRoot()) QSKIP("owners, hard links of other accounts and mounts need root");
}

}  // namespace

class TrustTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  // Values that name the volume itself or climb out of a folder would give one user
  // everybody's files: they are skipped like a home that is not a folder.
  void valuesThatAreNoHomeAreSkipped_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("UNC climbing up") << "\\\\FS1\\USERS\\home\\..";
    QTest::newRow("UNC volume") << "\\\\FS1\\USERS";
    QTest::newRow("UNC volume and backslash") << "\\\\FS1\\USERS\\";
    QTest::newRow("volume reference without a path") << "cn=FS1_USERS,o=Org#0#";
    QTest::newRow("full name without a path") << "NDS:\\\\CORP\\Org\\FS1_USERS,";
    QTest::newRow("the volume's local folder") << "@VOLUME@";
    QTest::newRow("into another home") << "cn=FS1_USERS,o=Org#0#home\\alice\\..\\bob";
    QTest::newRow("a dot on the way") << "\\\\FS1\\USERS\\.\\home\\bob";
  }

  void valuesThatAreNoHomeAreSkipped() {
    QFETCH(QString, value);
    World world("");
    // The tree is read when the run searches it; the volume's folder is known by now.
    const std::string home = value == "@VOLUME@" ? world.volume() : value.toStdString();
    world.client.writeFile("tree.ldif", ldifOf({{"cn=eve", 4002, home}}));
    world.file("top.txt", 0);
    world.file("home/bob/b.txt", 4003);
    world.file("home/alice/a.txt", 4004);
    const std::map<std::string, std::string> before{{"top.txt", world.owner("top.txt")},
                                                    {"home/bob/b.txt", world.owner("home/bob/b.txt")},
                                                    {"home/alice/a.txt", world.owner("home/alice/a.txt")}};
    QCOMPARE(world.run("NDS:\\\\CORP\\Org"), (QStringList{kDashes, "eingetragen bei 0 Benutzern"}));
    QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
    for (const auto& [file, owner] : before) QVERIFY2(world.owner(file) == owner, file.c_str());
  }

  // Only the blanks around the value and its separating comma are layout.
  void blanksInsideNamesStay_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("other");
    QTest::newRow("a blank in a name") << "cn=FS1_USERS,o=Org#0#home\\Anna Schmidt"
                                       << "home/Anna Schmidt"
                                       << "home/AnnaSchmidt";
    QTest::newRow("blanks between letters") << "cn=FS1_USERS,o=Org#0#home\\b o b"
                                            << "home/b o b"
                                            << "home/bob";
    QTest::newRow("after the comma") << "NDS:\\\\CORP\\Org\\FS1_USERS, /home/j doe"
                                     << "home/j doe"
                                     << "home/jdoe";
  }

  void blanksInsideNamesStay() {
    QFETCH(QString, value);
    QFETCH(QString, home);
    QFETCH(QString, other);
    World world(ldifOf({{"cn=eve", 4002, value.toStdString()}}));
    world.file(home.toStdString() + "/mine.txt");
    world.file(other.toStdString() + "/theirs.txt", 4003);
    const std::string theirs = world.owner(other.toStdString() + "/theirs.txt");
    QCOMPARE(world.run("NDS:\\\\CORP\\Org").size(), 3);
    QCOMPARE(world.owner(home.toStdString() + "/mine.txt"), World::expected(4002, "NDS:\\\\CORP\\Org\\eve"));
    QCOMPARE(world.owner(other.toStdString() + "/theirs.txt"), theirs);
  }

  // A user can hard-link another account's world-writable file into the home; it stays
  // that account's. Files root copied in with links (cp -l) are the user's.
  void hardLinkedFiles_data() {
    QTest::addColumn<int>("currentOwner");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("changes");
    QTest::newRow("another ordinary account, linked") << 5000 << true << false;
    QTest::newRow("root, linked") << 0 << true << true;
    QTest::newRow("a system account, linked") << 2 << true << true;
    QTest::newRow("another ordinary account, one link") << 5000 << false << true;
  }

  void hardLinkedFiles() {
    requireRoot();
    QFETCH(int, currentOwner);
    QFETCH(bool, linked);
    QFETCH(bool, changes);
    World world(ldifOf({{"cn=eve", 4002, "\\\\FS1\\USERS\\home\\eve"}}));
    world.file("shared/victim.txt", static_cast<uid_t>(currentOwner));
    world.client.makeDir("fs1/home/eve");
    if (linked)
      QVERIFY(link(world.volume("shared/victim.txt").c_str(), world.volume("home/eve/victim.txt").c_str()) ==
              0);
    else
      QVERIFY(rename(world.volume("shared/victim.txt").c_str(),
                     world.volume("home/eve/victim.txt").c_str()) == 0);
    QCOMPARE(world.run("NDS:\\\\CORP\\Org").size(), 3);
    QCOMPARE(world.owner("home/eve/victim.txt"), std::to_string(changes ? 4002 : currentOwner));
  }

  // A folder or file mounted into a home (a bind mount) belongs to whatever it came from.
  void otherMountsArePassedOver() {
    requireRoot();
    World world(ldifOf({{"cn=eve", 4002, "\\\\FS1\\USERS\\home\\eve"}}));
    world.file("home/eve/own.txt");
    world.file("home/eve/mounted/placeholder");
    world.file("home/eve/mounted-file.txt");
    world.client.writeFile("outside/dir/x.txt", "x");
    world.client.writeFile("outside/file.txt", "x");
    if (mount(world.client.path("outside/dir").c_str(), world.volume("home/eve/mounted").c_str(), nullptr,
              MS_BIND, nullptr) != 0)
      QSKIP("bind mounts are not permitted here");
    const bool fileMounted =
        mount(world.client.path("outside/file.txt").c_str(),
              world.volume("home/eve/mounted-file.txt").c_str(), nullptr, MS_BIND, nullptr) == 0;
    const QStringList list = world.run("NDS:\\\\CORP\\Org");
    umount2(world.volume("home/eve/mounted").c_str(), MNT_DETACH);
    if (fileMounted) umount2(world.volume("home/eve/mounted-file.txt").c_str(), MNT_DETACH);
    QCOMPARE(list.size(), 3);
    QCOMPARE(world.owner("home/eve/own.txt"), std::string("4002"));
    QCOMPARE(ownerOf(world.client.path("outside/dir/x.txt"), true), std::string("0"));
    QCOMPARE(ownerOf(world.client.path("outside/file.txt"), true), std::string("0"));
  }

  // Between the look at a file and the change of its owner, a user who can write the folder
  // may put another file under the name: the change must still concern the file looked at.
  void aNameSwappedAfterTheLookChangesNothingElse() {
    requireRoot();
    World world(ldifOf({{"cn=eve", 4002, "\\\\FS1\\USERS\\home\\eve"}}));
    world.file("home/eve/a.txt", 0);
    chown(world.volume("home/eve").c_str(), 4002, 4002);  // eve may write her home
    world.file("shared/victim.txt", 5000);
    NDK->NWVolAdm1->SetFullName("\\\\FS1\\USERS");
    INWFileEntry entry = NDK->NWVolAdm1->FileEntry("\\\\FS1\\USERS\\home\\eve\\a.txt");
    QVERIFY(unlink(world.volume("home/eve/a.txt").c_str()) == 0);
    QVERIFY(link(world.volume("shared/victim.txt").c_str(), world.volume("home/eve/a.txt").c_str()) == 0);
    entry.SetOwnerName("NDS:\\\\CORP\\Org\\eve");
    QCOMPARE(world.owner("shared/victim.txt"), std::string("5000"));
  }

  // A user deleting a file while the walk is under way stops nobody's run.
  void aFileThatVanishedIsNoFailure() {
    World world(ldifOf(
        {{"cn=eve", 4002, "\\\\FS1\\USERS\\home\\eve"}, {"cn=fred", 4005, "\\\\FS1\\USERS\\home\\fred"}}));
    world.file("home/eve/a.txt");
    world.file("home/eve/b.txt");
    world.file("home/eve/sub/c.txt");
    world.file("home/fred/f.txt");
    // Once eve's home has been listed, every file in it and its folder below go away.
    bool removed = false;
    framework::ScopedPumpHook pumpHook([&] {
      if (removed || nwclient::OpenFileSearches() == 0 ||
          world.form->FCurrentUser.find("eve") == std::string::npos)
        return;
      removed = true;
      unlink(world.volume("home/eve/a.txt").c_str());
      unlink(world.volume("home/eve/b.txt").c_str());
      unlink(world.volume("home/eve/sub/c.txt").c_str());
      rmdir(world.volume("home/eve/sub").c_str());
    });
    const QStringList list = world.run("NDS:\\\\CORP\\Org");
    QVERIFY(removed);
    QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
    QCOMPARE(list, (QStringList{line("eve.Org", "\\\\FS1\\USERS\\home\\eve"),
                                line("fred.Org", "\\\\FS1\\USERS\\home\\fred"), kDashes,
                                "eingetragen bei 2 Benutzern"}));
    QCOMPARE(world.owner("home/fred/f.txt"), World::expected(4005, "NDS:\\\\CORP\\Org\\fred"));
  }

  // Every byte string a name can hold travels as a text and comes back as it was.
  void namesMapBackExactly_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("backslash") << QByteArray("a\\b");
    QTest::newRow("the stand-in itself") << QByteArray(
        "a\xEF\x81\x9C"
        "b");
    QTest::newRow("the escape itself") << QByteArray("\xEF\x81\x9D");
    QTest::newRow("escape then stand-in") << QByteArray("\xEF\x81\x9D\xEF\x81\x9C");
    QTest::newRow("backslash then stand-in") << QByteArray("\\\xEF\x81\x9C\\");
    QTest::newRow("stand-in cut short") << QByteArray(
        "\xEF\x81"
        "\\"
        "\x9C");
    QTest::newRow("lone lead bytes") << QByteArray("\xEF\xEF\x81\xEF");
    QTest::newRow("Latin-1") << QByteArray("caf\xE9");
  }

  void namesMapBackExactly() {
    QFETCH(QByteArray, name);
    const std::string original(name.constData(), static_cast<std::size_t>(name.size()));
    const std::string mapped = nwclient::mapBackslashes(original);
    QVERIFY(mapped.find('\\') == std::string::npos);
    QCOMPARE(nwclient::unmapBackslashes(mapped), original);
  }

  void filesWithMappedNamesGetTheirOwner() {
    World world(ldifOf({{"cn=eve", 4002, "\\\\FS1\\USERS\\home\\eve"}}));
    const std::vector<std::string> names{"back\\slash", "stand\xEF\x81\x9Cin", "escape\xEF\x81\x9D",
                                         "\xEF\x81\x9D\xEF\x81\x9C"};
    for (const std::string& name : names) world.file("home/eve/" + name);
    world.file(
        "home/eve/dir\xEF\x81\x9C"
        "x/inner.txt");
    QCOMPARE(world.run("NDS:\\\\CORP\\Org").size(), 3);
    QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
    for (const std::string& name : names)
      QVERIFY2(world.owner("home/eve/" + name) == World::expected(4002, "NDS:\\\\CORP\\Org\\eve"),
               name.c_str());
    QCOMPARE(world.owner("home/eve/dir\xEF\x81\x9C"
                         "x/inner.txt"),
             World::expected(4002, "NDS:\\\\CORP\\Org\\eve"));
  }

  // Pipes, sockets and devices cannot carry a user attribute: they are passed over.
  void specialFilesOnAttributeVolumes() {
    TestClient client(ownersConfiguration("xattr"));
    client.writeFile("fs1/home/jdoe/a.txt");
    QVERIFY(mkfifo(client.path("fs1/home/jdoe/pipe").c_str(), 0600) == 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = client.path("fs1/home/jdoe/sock");
    if (socketPath.size() >= sizeof address.sun_path) QSKIP("temp folder path too long for a socket");
    std::strcpy(address.sun_path, socketPath.c_str());
    QVERIFY(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    client.writeFile("fs1/home/jdoe/z.txt");
    TForm1 form;
    form.FCurrentUser = "NDS:\\\\CORP\\Org\\jdoe";
    form.ProcessHomeDirectory("\\\\FS1\\USERS\\home\\jdoe");
    close(sock);
    QCOMPARE(ownerOf(client.path("fs1/home/jdoe/a.txt"), false), form.FCurrentUser);
    QCOMPARE(ownerOf(client.path("fs1/home/jdoe/z.txt"), false), form.FCurrentUser);
  }

  // An entry whose parent is not in the file is a top object of its own; every entry the
  // search reports reads back as itself, and a subtree export stays usable.
  void entriesWithoutTheirParentsRun_data() {
    QTest::addColumn<QString>("ldif");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("listed");
    const std::string user =
        "objectClass: inetOrgPerson\nsn: x\nuidNumber: 4002\nndsHomeDirectory: \\\\FS1\\USERS\\home\\eve\n";
    QTest::newRow("orphan beside its grandparent") << QString::fromStdString(
                                                          "dn: o=Org\nobjectClass: organization\no: Org\n\n"
                                                          "dn: cn=orphan,ou=missing,o=Org\ncn: orphan\n" +
                                                          user)
                                                   << "[Root]" << QStringList{"orphan"};
    QTest::newRow("subtree export")
        << QString::fromStdString(
               "dn: ou=Accounting,o=Org\nobjectClass: organizationalUnit\nou: Accounting\n\n"
               "dn: cn=eve,ou=Accounting,o=Org\ncn: eve\n" +
               user)
        << "NDS:\\\\CORP\\Accounting" << QStringList{"eve.Accounting"};
  }

  void entriesWithoutTheirParentsRun() {
    QFETCH(QString, ldif);
    QFETCH(QString, context);
    QFETCH(QStringList, listed);
    World world(ldif.toStdString());
    world.file("home/eve/a.txt");
    const QStringList list = world.run(context.toStdString(), true);
    QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
    QCOMPARE(list.size(), listed.size() + 2);
    for (int i = 0; i < listed.size(); ++i)
      QVERIFY2(list[i].startsWith(listed[i] + " "), qPrintable(list[i]));
  }

  // Siblings whose RDNs have the same value are two users, each with the own files.
  void siblingsWithTheSameNameAreTwoUsers_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("another naming attribute") << "cn=same"
                                              << "uid=same";
    QTest::newRow("another letter case") << "cn=Same"
                                         << "uid=same";
  }

  void siblingsWithTheSameNameAreTwoUsers() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    World world(ldifOf({{first.toStdString(), 4101, "\\\\FS1\\USERS\\home\\one"},
                        {second.toStdString(), 4102, "\\\\FS1\\USERS\\home\\two"}}));
    world.file("home/one/1.txt");
    world.file("home/two/2.txt");
    const QStringList list = world.run("NDS:\\\\CORP\\Org");
    QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
    QCOMPARE(list, (QStringList{line(first + ".Org", "\\\\FS1\\USERS\\home\\one"),
                                line(second + ".Org", "\\\\FS1\\USERS\\home\\two"), kDashes,
                                "eingetragen bei 2 Benutzern"}));
    QCOMPARE(world.owner("home/one/1.txt"),
             World::expected(4101, "NDS:\\\\CORP\\Org\\" + first.toStdString()));
    QCOMPARE(world.owner("home/two/2.txt"),
             World::expected(4102, "NDS:\\\\CORP\\Org\\" + second.toStdString()));
  }

  // A UNC value may separate with "/" as well; it is walked like any other.
  void uncValuesWithSlashes() {
    World world(ldifOf({{"cn=eve", 4002, "\\\\FS1\\USERS/home/eve"}}));
    world.file("home/eve/sub/a.txt");
    const QStringList list = world.run("NDS:\\\\CORP\\Org");
    QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
    QCOMPARE(list.size(), 3);
    QCOMPARE(world.owner("home/eve/sub/a.txt"), World::expected(4002, "NDS:\\\\CORP\\Org\\eve"));
  }

  // When naming what the search found fails (here: the store cannot list the tree's top
  // objects), the search still completes, with that failure.
  void aSearchWhoseResultsCannotBeNamedStillCompletes() {
    class NoTopsStore : public nwclient::DirectoryStore {
     public:
      explicit NoTopsStore(std::string file) : inner_(std::move(file), "") {}
      std::string description() const override { return "test"; }
      std::vector<nwclient::DirectoryObject> children(const std::string& dn) override {
        if (dn.empty()) throw nwclient::ControlError("Die Wurzel kann nicht gelesen werden.");
        return inner_.children(dn);
      }
      std::vector<std::string> values(const std::string& dn, const std::string& attribute) override {
        return inner_.values(dn, attribute);
      }
      void search(const std::string& base, nwclient::SearchScope scope,
                  const std::vector<std::string>& classes, nwclient::SearchDone done) override {
        inner_.search(base, scope, classes, std::move(done));
      }

     private:
      nwclient::LdifStore inner_;
    };
    World world(ldifOf({{"cn=eve", 4002, "\\\\FS1\\USERS\\home\\eve"}}));
    auto* tree = world.client.client().tree("CORP");
    tree->replaceStore(std::make_unique<NoTopsStore>(world.client.path("tree.ldif")));
    TResultList results;
    BoxRecorder boxes;
    bool hung = false;
    QTimer watchdog;  // dies with the test: it never fires into a later one
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      hung = true;
      NDK->FSearching = false;  // lets the test end instead of waiting for good
    });
    watchdog.start(5000);
    NDK->SearchObjects("[Root]", "", "User", &results);
    watchdog.stop();
    QVERIFY2(!hung, "the search never completed");
    QCOMPARE(results.count(), 0);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains("Die Wurzel kann nicht gelesen werden."), qPrintable(boxes.errors[0]));
  }

  // Nothing a user can build in a home may crash the program or take time that grows with
  // the square of its depth; one descriptor at a time is enough.
  void aVeryDeepHome() {
    TestClient client(ownersConfiguration("xattr"));
    client.makeDir("fs1/deep");
    constexpr int kDepth = 40000;
    makeDeepChain(client.path("fs1/deep"), kDepth, true);
    walkWithFewDescriptors("\\\\FS1\\USERS\\deep", "NDS:\\\\CORP\\Org\\jdoe", 256);
    QCOMPARE(nwclient::OpenFileSearches(), 0);
    // The first level's file, one halfway and the bottom all carry the owner.
    const std::string owner = "NDS:\\\\CORP\\Org\\jdoe";
    QCOMPARE(ownerAttributeInChain(client.path("fs1/deep"), 0, "f"), owner);
    QCOMPARE(ownerAttributeInChain(client.path("fs1/deep"), kDepth / 2, "f"), owner);
    QCOMPARE(ownerAttributeInChain(client.path("fs1/deep"), kDepth, "bottom"), owner);
    removeDeepChain(client.path("fs1/deep"));
  }
};

QTEST_MAIN(TrustTest)
#include "tst_trust.moc"
