// The client: its configuration, the LDIF store, and the directory components on it.
#include "nwclient/ClassNames.h"
#include "nwclient/Client.h"
#include "nwclient/Configuration.h"
#include "nwclient/LdifStore.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"
#include "nwclient/automation/Registry.h"
#include "tests/support/TestClient.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QtTest>

using namespace nwclient;

namespace {

// Tests the client layer: Configuration parsing and loading, LdifStore input checks, volume folder
// checks, and the NWSess and NWDir components created through Registry over a TestClient. Failures
// are checked only through the text of what(), which must name the file, "Zeile N" and a key
// phrase of the problem. This tree configuration adds a volume to the CORP LDIF tree. The UNC sits
// in single quotes, a TOML literal string, so its backslashes stay as written.
const char* kCorp = R"(
[[tree]]
name = "CORP"
source = "ldif:@FIXTURES@/corp.ldif"

[[volume]]
unc = '\\FS1\USERS'
path = "@DIR@/fs1"
)";

// Positions the directory at fullName, which throws for names that do not resolve, and reads the
// layout name of the entry's class. It leaves the directory at that position, which is what the
// caller then checks.
std::string className(Dispatch& directory, const std::string& fullName) {
  directory.put(member::nwdir::FullName, fullName);
  DispatchPtr entry = directory.get(member::nwdir::Entry).toDispatch();
  return entry->get(member::entry::ClassLayout).toDispatch()->get(member::layout::LayoutName).toText();
}

}  // namespace

class ClientTest : public QObject {
  Q_OBJECT

 private slots:
  void configurationErrorsNameFileAndLine_data() {
    QTest::addColumn<QString>("toml");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("syntax") << "[[tree]]\nname = \"A\"\nsource = \n" << 3 << "";
    QTest::newRow("unknown key") << "[[tree]]\nname = \"A\"\nsource = \"ldif:x\"\nsauce = 1\n"
                                 << 4 << "sauce";
    QTest::newRow("bad source") << "[[tree]]\nname = \"A\"\nsource = \"http://x\"\n" << 3 << "ldif:";
    QTest::newRow("missing source") << "\n[[tree]]\nname = \"A\"\n" << 2 << "source";
    QTest::newRow("bad unc") << "[[volume]]\nunc = 'FS1\\USERS'\npath = \"/srv\"\n"
                             << 2 << "\\\\SERVER\\VOLUME";
    QTest::newRow("relative path") << "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"srv\"\n"
                                   << 3 << "absolut";
    QTest::newRow("bad owner") << "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"/srv\"\nowner = \"acl\"\n"
                               << 4 << "owner";
    QTest::newRow("object not server_volume")
        << "[[volume]]\nunc = '\\\\FS1\\USERS'\nobject = \"HOMES\"\npath = \"/srv\"\n"
        << 3 << "FS1_USERS";
    QTest::newRow("tree twice")
        << "[[tree]]\nname = \"A\"\nsource = \"ldif:x\"\n[[tree]]\nname = \"a\"\nsource = \"ldif:y\"\n"
        << 4 << "zweimal";
    QTest::newRow("UNC path in double quotes") << "[[volume]]\nunc = \"\\FS1\\USERS\"\npath = \"/srv\"\n"
                                               << 2 << "einfache Anführungszeichen";
  }

  void configurationErrorsNameFileAndLine() {
    QFETCH(QString, toml);
    QFETCH(int, line);
    QFETCH(QString, problem);
    try {
      // The path is not read here; parse takes the text directly and uses the path in its
      // messages.
      Configuration::parse(toml.toStdString(), "/etc/nwclient/client.toml");
      QFAIL("accepted");
    } catch (const ConfigurationError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains("/etc/nwclient/client.toml"), qPrintable(text));
      QVERIFY2(text.contains(QString("Zeile %1").arg(line)), qPrintable(text));
      QVERIFY2(text.contains(problem), qPrintable(text));
    }
  }

  void configurationDefaults() {
    const Configuration config = Configuration::parse(
        "[[tree]]\nname = \"CORP\"\nsource = \"ldif:corp.ldif\"\n[[volume]]\nunc = '\\\\fs1\\users'\npath = "
        "\"/srv/u\"\n",
        "/etc/nwclient/client.toml");
    QCOMPARE(config.trees.size(), std::size_t(1));
    QCOMPARE(config.trees[0].source, std::string("ldif:/etc/nwclient/corp.ldif"));
    QCOMPARE(config.trees[0].homeAttribute, std::string("ndsHomeDirectory"));
    QCOMPARE(config.trees[0].uidAttribute, std::string("uidNumber"));
    QCOMPARE(config.trees[0].timeoutSeconds, 15);
    QCOMPARE(config.volumes[0].object, std::string("fs1_users"));
    QVERIFY(config.volumes[0].owner == OwnerMode::Uid);
  }

  void noConfigurationFileMeansNoTree() {
    // An empty NWCLIENT_CONFIG and a nonexistent XDG_CONFIG_HOME leave no file to find, which must
    // give an empty configuration, not an error. These variables stay set for the later tests in
    // this process.
    qputenv("NWCLIENT_CONFIG", "");
    qputenv("XDG_CONFIG_HOME", "/nonexistent");
    QVERIFY(Configuration::loadDefault().trees.empty());
  }

  // A configuration that cannot be read says why.
  void unreadableConfigurationSaysWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << "missing"
                             << "nicht vorhanden";
    QTest::newRow("a folder") << "folder"
                              << "ist ein Ordner";
    QTest::newRow("no permission") << "locked"
                                   << "keine Berechtigung";
  }

  void unreadableConfigurationSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // Permission bits do not stop a process running as root, so the locked case cannot fail there
    // and is skipped.
    if (kind == "locked" && geteuid() == 0) QSKIP("root reads every file");
    QTemporaryDir dir;
    QString file = dir.path() + "/client.toml";
    if (kind == "folder") QDir(dir.path()).mkdir("client.toml");
    if (kind == "locked") {
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.close();
      // Leaving only the owner's write bit means the file exists but cannot be opened for reading.
      QFile::setPermissions(file, QFileDevice::WriteOwner);
    }
    try {
      Configuration::load(file.toStdString());
      QFAIL("read");
    } catch (const ConfigurationError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains(file) && text.contains(said), qPrintable(text));
    }
  }

  void aNamedFileThatIsMissingCannotStart() {
    qputenv("NWCLIENT_CONFIG", "/nonexistent/client.toml");
    // With the client set to null, creating a session has to load the configuration named by
    // NWCLIENT_CONFIG. A missing file must come out as a ControlError that names the path.
    Workstation::setClient(nullptr);
    try {
      Registry::instance().create(classid::NWSess);
      QFAIL("created");
    } catch (const ControlError& error) {
      QVERIFY(QString(error.what()).contains("/nonexistent/client.toml"));
    }
  }

  void brokenLdifNamesFileAndLine() {
    try {
      LdifStore store(fixture("broken.ldif"), "");
      QFAIL("loaded");
    } catch (const ControlError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains("broken.ldif"), qPrintable(text));
      QVERIFY2(text.contains("Zeile 8"), qPrintable(text));
    }
  }

  void missingLdifIsAControlError() {
    // A missing LDIF file raises ControlError, not ConfigurationError.
    QVERIFY_THROWS_EXCEPTION(ControlError, LdifStore("/nonexistent.ldif", ""));
  }

  // The store runs as root: it reads the one file it was given and nothing a record could
  // point it to, and it holds entries, not changes.
  void ldifRefusesWhatItMustNotDo_data() {
    QTest::addColumn<QString>("ldif");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("value from a URL") << "dn: o=Org\nobjectClass: organization\no:< file:///etc/shadow\n"
                                      << 3 << "URL";
    QTest::newRow("include line") << "version: 1\n\ninclude: file:///etc/shadow\n" << 3 << "include";
    QTest::newRow("include inside a record") << "dn: o=Org\nINCLUDE: file:///etc/shadow\n" << 2 << "include";
    QTest::newRow("change record") << "dn: o=Org\nchangetype: add\nobjectClass: organization\n"
                                   << 2 << "Änderungsanweisungen";
    QTest::newRow("change record after an entry")
        << "dn: o=Org\no: Org\n\ndn: cn=x,o=Org\nchangetype: modify\nreplace: cn\ncn: y\n-\n"
        << 5 << "Änderungsanweisungen";
    QTest::newRow("line without a colon") << "dn: o=Org\no: Org\nnonsense\n" << 3 << "ungültige Zeile";
    QTest::newRow("record not starting with dn") << "o: Org\n" << 1 << "dn:";
    QTest::newRow("continuation first") << " folded\n" << 1 << "Fortsetzung";
    QTest::newRow("same entry twice") << "dn: o=Org\n\ndn: O=org\n" << 3 << "zweimal";
    // Found by fuzzing: an RDN without a value, or a NUL, named an object no full name could reach.
    QTest::newRow("RDN without a value") << "dn: o=Org\n\ndn: cn=,o=Org\ncn:\n" << 3 << "ungültiger DN";
    QTest::newRow("NUL in a DN") << "dn: o=Org\n\ndn:: Y249YQBiLG89T3Jn\n" << 3 << "ungültiger DN";
  }

  void ldifRefusesWhatItMustNotDo() {
    QFETCH(QString, ldif);
    QFETCH(int, line);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // The store takes a path, so each row's text is written as UTF-8 to a fresh file in a
    // temporary folder.
    const std::string file = (dir.path() + "/tree.ldif").toStdString();
    QFile out(QString::fromStdString(file));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(ldif.toUtf8());
    out.close();
    try {
      LdifStore store(file, "");
      QFAIL("loaded");
    } catch (const ControlError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains(QString("Zeile %1:").arg(line)), qPrintable(text));
      QVERIFY2(text.contains(problem), qPrintable(text));
    }
  }

  void ldifSourcesThatAreNoFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("folder") << "folder"
                            << "ist ein Ordner";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "keine gewöhnliche Datei";
    QTest::newRow("pipe") << "fifo"
                          << "keine gewöhnliche Datei";
  }

  void ldifSourcesThatAreNoFile() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    std::string source = kind.toStdString();
    // A folder, an endless device and a pipe with no writer must all be refused before any content
    // is read.
    if (kind == "folder") source = dir.path().toStdString();
    if (kind == "fifo") {
      source = (dir.path() + "/pipe").toStdString();
      // Mode 0600 creates the pipe for the owner only; without a writer, reading it would block.
      QVERIFY(mkfifo(source.c_str(), 0600) == 0);
    }
    try {
      LdifStore store(source, "");
      QFAIL("loaded");
    } catch (const ControlError& error) {
      QVERIFY2(QString::fromUtf8(error.what()).contains(said), error.what());
    }
  }

  void ldifFoldedAndEncodedValues() {
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/tree.ldif").toStdString();
    QFile out(QString::fromStdString(file));
    QVERIFY(out.open(QIODevice::WriteOnly));
    // Covers CRLF line ends, a "version" line, a comment continued on a folded line, a value
    // folded after "organ", a base64 value given with "::", and trailing empty lines. A folded
    // line drops exactly one leading space.
    out.write(
        "version: 1\r\n\r\n# a comment\r\n  that goes on\r\ndn: o=Org\r\nobjectClass: organ\r\n ization\r\n"
        "description:: w6TDtsO8\r\n\r\n\r\n");
    out.close();
    LdifStore store(file, "");
    // The base64 description must come back as exactly these UTF-8 bytes, with no further
    // conversion.
    QCOMPARE(store.values("o=Org", "description"), std::vector<std::string>{"\xC3\xA4\xC3\xB6\xC3\xBC"});
    QCOMPARE(store.values("o=Org", "objectClass"), std::vector<std::string>{"organization"});
  }

  // Volumes name folders of this machine: a missing one, or two inside each other, would
  // skip every user or reach one home under two names.
  void volumeFoldersAreChecked_data() {
    QTest::addColumn<QString>("volumes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing") << "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@/gone\"\n"
                             << 3 << "existiert nicht";
    QTest::newRow("a file") << "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@/file\"\n"
                            << 3 << "kein Ordner";
    QTest::newRow("nested") << "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@/a\"\n\n"
                               "[[volume]]\nunc = '\\\\FS2\\DATA'\npath = \"@DIR@/a/b\"\n"
                            << 7 << "ineinander";
    QTest::newRow("the same folder") << "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@/a\"\n\n"
                                        "[[volume]]\nunc = '\\\\FS2\\DATA'\npath = \"@DIR@/a/\"\n"
                                     << 7 << "ineinander";
  }

  void volumeFoldersAreChecked() {
    QFETCH(QString, volumes);
    QFETCH(int, line);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // Creates a and a/b, plus a plain file named "file"; "gone" is never created, so the missing
    // case is real.
    QDir(dir.path()).mkpath("a/b");
    QFile(dir.path() + "/file").open(QIODevice::WriteOnly);
    QFile out(dir.path() + "/client.toml");
    QVERIFY(out.open(QIODevice::WriteOnly));
    // @DIR@ is replaced with the temporary folder before writing, because the volume paths must
    // exist on this machine to be checked.
    out.write(QString(volumes).replace("@DIR@", dir.path()).toUtf8());
    out.close();
    try {
      Configuration::load((dir.path() + "/client.toml").toStdString());
      QFAIL("accepted");
    } catch (const ConfigurationError& error) {
      const QString text = QString::fromUtf8(error.what());
      QVERIFY2(text.contains(QString("client.toml, Zeile %1:").arg(line)), qPrintable(text));
      QVERIFY2(text.contains(problem), qPrintable(text));
    }
  }

  void sessionListsTreesInConfigurationOrder() {
    // Tree B is listed before A, so the session must keep configuration order rather than sorting
    // by name.
    TestClient client(
        "[[tree]]\nname = \"B\"\nsource = \"ldif:x\"\n[[tree]]\nname = \"A\"\nsource = \"ldif:y\"\n");
    ComponentPtr sess = Registry::instance().create(classid::NWSess);
    DispatchPtr trees = sess->get(member::nwsess::ConnectedTrees).toDispatch();
    QCOMPARE(trees->get(member::networknames::Count).toInteger(), 2);
    // Items are indexed from 0, and member 1 of an item holds the tree's full name. The index 2
    // after them must throw, because Count is 2.
    QCOMPARE(trees->get(member::networknames::Item, {Variant(0)}).toDispatch()->get(1).toText(),
             std::string("NDS:\\\\B"));
    QCOMPARE(trees->get(member::networknames::Item, {Variant(1)}).toDispatch()->get(1).toText(),
             std::string("NDS:\\\\A"));
    QVERIFY_THROWS_EXCEPTION(ControlError, trees->get(member::networknames::Item, {Variant(2)}));
  }

  void directoryPositionsAndClasses_data() {
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("className");
    QTest::newRow("tree root") << "NDS:\\\\CORP"
                               << "NDS:\\\\CORP"
                               << "Top";
    QTest::newRow("organization") << "NDS:\\\\CORP\\Org"
                                  << "NDS:\\\\CORP\\Org"
                                  << "Organization";
    QTest::newRow("unit, other case") << "nds:\\\\corp\\ORG\\unit"
                                      << "NDS:\\\\CORP\\Org\\Unit"
                                      << "Organizational Unit";
    QTest::newRow("user") << "NDS:\\\\CORP\\Org\\Unit\\Sub\\cdeep"
                          << "NDS:\\\\CORP\\Org\\Unit\\Sub\\cdeep"
                          << "User";
    QTest::newRow("role") << "NDS:\\\\CORP\\Org\\Unit\\Role"
                          << "NDS:\\\\CORP\\Org\\Unit\\Role"
                          << "Organizational Role";
    QTest::newRow("other class") << "NDS:\\\\CORP\\Org\\FS1_USERS"
                                 << "NDS:\\\\CORP\\Org\\FS1_USERS"
                                 << "device";
  }

  void directoryPositionsAndClasses() {
    QFETCH(QString, fullName);
    QFETCH(QString, position);
    QFETCH(QString, className);
    TestClient client(kCorp);
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    // The :: prefix is needed because the QFETCH variable className hides the helper of the same
    // name.
    QCOMPARE(QString::fromStdString(::className(*directory, fullName.toStdString())), className);
    QCOMPARE(QString::fromStdString(directory->get(member::nwdir::FullName).toText()), position);
  }

  void directoryRefusesWhatDoesNotExist_data() {
    // An empty component (a doubled backslash) and a trailing backslash are refused like a missing
    // object or tree, as is a name without the NDS: prefix.
    QTest::addColumn<QString>("fullName");
    QTest::newRow("no such object") << "NDS:\\\\CORP\\Org\\nobody";
    QTest::newRow("no such tree") << "NDS:\\\\ELSEWHERE\\Org";
    QTest::newRow("not a full name") << "Org.CORP";
    QTest::newRow("empty component") << "NDS:\\\\CORP\\Org\\\\Unit";
    QTest::newRow("trailing backslash") << "NDS:\\\\CORP\\Org\\";
  }

  void directoryRefusesWhatDoesNotExist() {
    QFETCH(QString, fullName);
    TestClient client(kCorp);
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    // Puts the directory at a known position first, so the test can show that a rejected name
    // leaves it there.
    directory->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org");
    try {
      directory->put(member::nwdir::FullName, fullName.toStdString());
      QFAIL("accepted");
    } catch (const ControlError& error) {
      // The message must quote the rejected name as given.
      QVERIFY2(QString::fromStdString(error.what()).contains(fullName), error.what());
    }
    QCOMPARE(directory->get(member::nwdir::FullName).toText(), std::string("NDS:\\\\CORP\\Org"));
  }

  void emptyNameStandsNowhere() {
    TestClient client(kCorp);
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    directory->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org");
    // An empty name is accepted and leaves the directory at no position; reading Entry then throws
    // instead of returning the previous entry.
    directory->put(member::nwdir::FullName, "");
    QCOMPARE(directory->get(member::nwdir::FullName).toText(), std::string());
    QVERIFY_THROWS_EXCEPTION(ControlError, directory->get(member::nwdir::Entry));
  }

  // The most specific known class wins regardless of its place in the list or its letter case, so
  // dcObject gives way to organization. Top is chosen only when nothing else is present, and an
  // unknown class is returned as given.
  void classNamesFromObjectClasses_data() {
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QString>("name");
    QTest::newRow("organization and dcObject")
        << QStringList{"top", "dcObject", "organization"} << "Organization";
    QTest::newRow("posix user") << QStringList{"top", "posixAccount", "shadowAccount"} << "User";
    QTest::newRow("unique names") << QStringList{"groupOfUniqueNames"} << "Group";
    QTest::newRow("domain") << QStringList{"top", "domain"} << "Domain";
    QTest::newRow("letter case") << QStringList{"ORGANIZATIONALUNIT"} << "Organizational Unit";
    QTest::newRow("unknown") << QStringList{"top", "applicationProcess"} << "applicationProcess";
    QTest::newRow("only top") << QStringList{"top"} << "Top";
  }

  void classNamesFromObjectClasses() {
    QFETCH(QStringList, classes);
    QFETCH(QString, name);
    std::vector<std::string> list;
    // classNameOf takes std::strings, so the Qt list is converted first.
    for (const QString& c : classes) list.push_back(c.toStdString());
    QCOMPARE(QString::fromStdString(classNameOf(list)), name);
  }
};

// Supplies main() for this test class; the moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(ClientTest)
#include "tst_client.moc"
