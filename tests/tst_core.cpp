// The client's core on its own: no widgets, no QApplication, no display. What halvornctl
// stands on: the configuration, a store, full names, and the owner path through the
// components on a real volume.
#include "nwclient/Client.h"
#include "nwclient/FolderCursor.h"
#include "nwclient/NameForms.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/Members.h"
#include "nwclient/automation/Registry.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace nwclient;

namespace {

void write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(content);
}

// A tree and an "xattr" volume in a temp folder, in place as the workstation's client.
struct Core {
  Core() {
    write(dir.path() + "/tree.ldif",
          "dn: o=Org\nobjectClass: organization\no: Org\n\n"
          "dn: ou=Unit,o=Org\nobjectClass: organizationalUnit\nou: Unit\n\n"
          "dn: cn=jdoe,ou=Unit,o=Org\nobjectClass: inetOrgPerson\ncn: jdoe\nsn: Doe\nuidNumber: 4001\n"
          "ndsHomeDirectory: cn=FS1_USERS,o=Org#0#home\\jdoe\n\n"
          "dn: cn=FS1_USERS,o=Org\nobjectClass: device\ncn: FS1_USERS\n");
    QDir().mkpath(dir.path() + "/fs1/home/jdoe/sub");
    write(dir.path() + "/fs1/home/jdoe/a.txt", "a");
    write(dir.path() + "/fs1/home/jdoe/sub/b.txt", "b");
    write(dir.path() + "/client.toml",
          QString("[[tree]]\nname = \"CORP\"\nsource = \"ldif:tree.ldif\"\n"
                  "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"%1/fs1\"\nowner = \"xattr\"\n")
              .arg(dir.path())
              .toUtf8());
    client = std::make_shared<Client>(Configuration::load((dir.path() + "/client.toml").toStdString()));
    Workstation::setClient(client);
  }
  ~Core() { Workstation::setClient(nullptr); }
  std::string owner(const QString& relative) const {
    char value[256];
    const ssize_t size = lgetxattr((dir.path() + "/fs1/" + relative).toLocal8Bit().constData(),
                                   "user.nwclient.owner", value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
  }
  QTemporaryDir dir;
  std::shared_ptr<Client> client;
};

}  // namespace

class CoreTest : public QObject {
  Q_OBJECT

 private slots:
  // ctest runs this program without a display and without a platform plugin.
  void startsWithoutAnApplication() { QVERIFY(QCoreApplication::instance() == nullptr); }

  void theStoreFindsUsersByFullName() {
    Core core;
    Tree* tree = core.client->tree("corp");
    QVERIFY(tree);
    const std::vector<DirectoryObject> users =
        tree->store().searchNow("", SearchScope::Subtree, {"inetOrgPerson"});
    QCOMPARE(users.size(), std::size_t(1));
    const std::optional<std::string> fullName = tree->fullNameOf(users.front());
    QCOMPARE(*fullName, std::string("NDS:\\\\CORP\\Org\\Unit\\jdoe"));
    QCOMPARE(toDottedName(*fullName), std::string("jdoe.Unit.Org"));
    QCOMPARE(tree->find({"Org", "Unit", "jdoe"})->dn, users.front().dn);
  }

  void theHomeValueResolvesThroughThePathParse() {
    Core core;
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    directory->put(member::nwdir::FullName, std::string("NDS:\\\\CORP\\Org\\Unit\\jdoe"));
    DispatchPtr entry = directory->get(member::nwdir::Entry).toDispatch();
    const std::string value =
        entry->call(member::entry::ReadFieldValue, {std::string("Home Directory"), std::string(), false})
            .toText();
    QCOMPARE(value, std::string("NDS:\\\\CORP\\Org\\FS1_USERS,home\\jdoe"));
    QCOMPARE(resolveHomePath(value), std::string("\\\\FS1\\USERS\\home\\jdoe"));
    QCOMPARE(volumeRoot(resolveHomePath(value)), std::string("\\\\FS1\\USERS"));
  }

  void ownersThroughTheVolumeComponent() {
    Core core;
    ComponentPtr volumes = Registry::instance().create(classid::NWVolAdm);
    volumes->put(member::nwvoladm::FullName, std::string("\\\\FS1\\USERS"));
    for (const char* file : {"\\\\FS1\\USERS\\home\\jdoe\\a.txt", "\\\\FS1\\USERS\\home\\jdoe\\sub\\b.txt"}) {
      DispatchPtr entry = volumes->call(member::nwvoladm::FileEntry, {std::string(file)}).toDispatch();
      entry->put(member::fileentry::OwnerName, std::string("NDS:\\\\CORP\\Org\\Unit\\jdoe"));
    }
    QCOMPARE(core.owner("home/jdoe/a.txt"), std::string("NDS:\\\\CORP\\Org\\Unit\\jdoe"));
    QCOMPARE(core.owner("home/jdoe/sub/b.txt"), std::string("NDS:\\\\CORP\\Org\\Unit\\jdoe"));
  }

  // The cursor goes down and up a folder at a time and opens from the volume again only
  // where the folder on the way up is not the one met on the way down.
  void theCursorFollowsTheWalk() {
    Core core;
    Volume& volume = *core.client->volume("FS1", "USERS");
    FolderCursor cursor(volume);
    int error = 0;
    const auto home = cursor.moveTo("home\\jdoe", error);
    QVERIFY(home && error == 0);
    const auto sub = cursor.moveTo("home\\jdoe\\sub", error);
    QVERIFY(sub && sub->inode != home->inode);
    const auto back = cursor.moveTo("home\\jdoe", error);
    QVERIFY(back && back->inode == home->inode);
    // The folder the cursor stands in is moved elsewhere behind its back: its ".." is no
    // longer the folder met on the way down, and the cursor does not climb into it.
    cursor.moveTo("home\\jdoe\\sub", error);
    const QString base = core.dir.path() + "/fs1/home/";
    QVERIFY(QDir().mkdir(base + "other"));
    QVERIFY(QDir().rename(base + "jdoe/sub", base + "other/sub"));
    const auto fresh = cursor.moveTo("home\\jdoe", error);
    QVERIFY(fresh);
    QCOMPARE(fresh->inode, home->inode);
    QVERIFY(!cursor.moveTo("home\\..\\etc", error));
    QCOMPARE(error, EINVAL);
  }
};

QTEST_APPLESS_MAIN(CoreTest)
#include "tst_core.moc"
