// The LDAP store against a real slapd: the same answers as the LDIF store, paging, TLS,
// binding, and a server that goes away.
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "framework/EventPump.h"
#include "ndk/ndk_u.h"
#include "nwclient/ClassNames.h"
#include "nwclient/NWDir.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/ControlError.h"
#include "nwclient/automation/Members.h"
#include "nwclient/automation/Registry.h"
#include "nwclient/widgets/NWBrowse.h"
#include "tests/support/Demo.h"
#include "tests/support/Modal.h"
#include "tests/support/Slapd.h"
#include "tests/support/TestClient.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QTcpServer>
#include <QtTest>

using namespace nwclient;

namespace {

// Returns one [[tree]] TOML table naming the tree and its source. extra is appended as raw lines,
// so it must already be valid TOML ending in a newline, such as "timeout = 2\n".
std::string ldapTree(const std::string& name, const std::string& source, const std::string& extra = {}) {
  return "[[tree]]\nname = \"" + name + "\"\nsource = \"" + source + "\"\n" + extra + "\n";
}

const std::string kVolume = "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@/fs1\"\n";

QString swapTree(QString text, const QString& from, const QString& to) {
  return text.replace("NDS:\\\\" + from, "NDS:\\\\" + to);
}

// Everything the components answer about a tree, as text: each object's position and
// class and attributes, what the searches find below it and what the browse view lists.
QStringList survey(const std::string& treeName) {
  QStringList answers;
  ComponentPtr dir = Registry::instance().create(classid::NWDir);
  Client& client = *Workstation::client();
  Tree& tree = *client.tree(treeName);
  // pending works as a first-in, first-out queue: objects are taken from the front and children
  // appended at the back. Objects are therefore visited level by level, and two stores holding the
  // same data produce their lines in the same order.
  std::vector<TreeObject> pending{tree.root()};
  while (!pending.empty()) {
    TreeObject object = pending.front();
    pending.erase(pending.begin());
    // Setting FullName and then reading it back records the position as the component reports it,
    // not just the text that was put in.
    dir->put(member::nwdir::FullName, object.fullName);
    DispatchPtr entry = dir->get(member::nwdir::Entry).toDispatch();
    QString line = QString::fromStdString(dir->get(member::nwdir::FullName).toText()) + " | " +
                   QString::fromStdString(entry->get(3).toDispatch()->get(4).toText());
    for (const char* attribute : {"Home Directory", "Surname", "uidNumber"}) {
      Variant value;
      // A failed read is recorded as "<message>" instead of aborting the survey, so both stores
      // must fail the same way for the same object. Values that are not text are recorded by their
      // type name.
      try {
        value = entry->call(member::entry::ReadFieldValue, {attribute, "", false});
      } catch (const std::exception& e) {
        value = std::string("<") + e.what() + ">";
      }
      line += " | " +
              QString::fromStdString(value.type() == Variant::Type::Text ? value.toText() : value.typeName());
    }
    answers << line;
    for (bool subtree : {false, true}) {
      std::vector<Variant> found;
      bool completed = false;
      // The search answers through the event sink, with args[0] holding the names found. The sink
      // is set before StartSearch, so an answer that arrives at once is not lost.
      dir->setEventSink([&](DispId, const std::vector<Variant>& args) {
        found = args[0].toArray().elements();
        completed = true;
      });
      // Scope 1 searches one level below the object; scope 2 searches its whole subtree.
      dir->call(member::nwdir::StartSearch, {"", "User", subtree ? 2 : 1, object.fullName, 0});
      while (!completed) framework::processPendingEvents();
      QString names = subtree ? "  subtree:" : "  level:";
      for (const Variant& name : found) names += " " + QString::fromStdString(name.toText());
      answers << names;
    }
    std::vector<TreeObject> children = tree.children(object);
    QString listed = "  children:";
    for (const TreeObject& child : children)
      listed += " " + QString::fromStdString(child.fullName + "=" + child.className);
    answers << listed;
    // Children are appended at the back of the queue, so they are surveyed after every object
    // already waiting.
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return answers;
}

// Lists the tooltips of every item, in tree order, in a browse view fed by a directory component
// filtered to containers. Two stores can then be compared by their listings.
QStringList browseListing(const std::string& root) {
  QWidget window;
  ComponentPtr dir = Registry::instance().create(classid::NWDir);
  ComponentPtr browse = Registry::instance().create(nwclient::registerBrowseView());
  auto* view = qobject_cast<QTreeWidget*>(browse->createWindow(&window));
  dir->put(member::nwdir::Filters, "Organizational Unit,Organization,Top");
  dir->put(member::nwdir::FullName, root);
  browse->put(member::nwbrowse::DirectorySource, DispatchPtr(dir));
  view->expandAll();
  for (int round = 0; round < 5; ++round) view->expandAll();
  QStringList out;
  for (QTreeWidgetItemIterator it(view); *it; ++it) out << (*it)->toolTip(0);
  return out;
}

// Holds a TestClient configured with one tree, CORP, served by the given slapd, plus the volume.
// extra adds lines to the tree table.
struct LdapClient {
  LdapClient(Slapd& slapd, const std::string& extra = {})
      : client(ldapTree("CORP", slapd.url(), extra) + kVolume) {}
  TestClient client;
};

// Runs action and returns the ControlError it throws. If nothing is thrown, it returns one with an
// empty message, so a caller's contains() checks fail. Exceptions of other types pass through.
ControlError failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ControlError& error) {
    return error;
  }
  return ControlError("");
}

}  // namespace

class LdapTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  void sameAnswersAsTheLdifStore_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("corp") << "corp.ldif";
    QTest::newRow("run") << "run.ldif";
  }

  void sameAnswersAsTheLdifStore() {
    QFETCH(QString, file);
    Slapd slapd({fixture(file.toStdString())});
    // The same fixture is read twice: once straight from the LDIF file under the tree name LDIF,
    // and once through slapd under LDAP.
    TestClient client(ldapTree("LDIF", "ldif:@FIXTURES@/" + file.toStdString()) +
                      ldapTree("LDAP", slapd.url()) + kVolume);
    const QStringList fromLdif = survey("LDIF");
    const QStringList fromLdap = survey("LDAP");
    // This check rules out the two surveys matching only because both are nearly empty.
    QVERIFY(fromLdif.size() > 10);
    // Once the tree names are swapped, every line must match, including attribute errors and
    // search results.
    QCOMPARE(swapTree(fromLdap.join('\n'), "LDAP", "LDIF").split('\n'), fromLdif);
    QCOMPARE(swapTree(browseListing("NDS:\\\\LDAP").join('\n'), "LDAP", "LDIF").split('\n'),
             browseListing("NDS:\\\\LDIF"));
  }

  void allUsersBelowASizeLimitAreFound() {
    QTemporaryDir dir;
    QString ldif =
        "dn: o=Big\nobjectClass: organization\no: Big\n\ndn: ou=Many,o=Big\nobjectClass: "
        "organizationalUnit\nou: Many\n\n";
    // More than two pages, and far more than the server's size limit.
    for (int i = 0; i < 1250; ++i)
      ldif +=
          QString("dn: cn=user%1,ou=Many,o=Big\nobjectClass: inetOrgPerson\ncn: user%1\nsn: U\n\n").arg(i);
    // The LDIF lives in a temporary directory until the end of the test, because slapd loads it
    // afresh in each round.
    QFile file(dir.path() + "/big.ldif");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ldif.toUtf8());
    file.close();
    // The search runs once against a server that lets paged searches through without limit and
    // once against one that does not. Both rounds exceed the server's size limit.
    for (bool pagedUnlimited : {true, false}) {
      Slapd slapd({file.fileName().toStdString()}, {100, pagedUnlimited});
      LdapClient ldap(slapd);
      QWidget owner;
      TNDK ndk(&owner);
      BoxRecorder boxes;
      TResultList list;
      ndk.SearchObjects("NDS:\\\\CORP\\Big\\Many", "", "User", &list);
      if (pagedUnlimited) {
        QCOMPARE(list.count(), 1250);
        QVERIFY(boxes.errors.isEmpty());
        // The entry at index 1249 is user1249, so results arrive in the order they were loaded,
        // named as dotted relative paths.
        QCOMPARE(list.string(1249), std::string("user1249.Many.Big"));
      } else {
        // The server cuts even paged results: an error, never a shorter list.
        QCOMPARE(list.count(), 0);
        // Exactly one box appears, carrying the server's reason and its URL so the operator knows
        // which server refused.
        QCOMPARE(boxes.errors.size(), 1);
        QVERIFY2(boxes.errors[0].contains("Size limit exceeded"), qPrintable(boxes.errors[0]));
        QVERIFY(boxes.errors[0].contains(QString::fromStdString(slapd.url())));
      }
    }
  }

  void secureConnections_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("StartTLS, right CA") << "starttls" << true;
    QTest::newRow("ldaps, right CA") << "ldaps" << true;
    QTest::newRow("StartTLS, wrong CA") << "starttls" << false;
    QTest::newRow("ldaps, wrong CA") << "ldaps" << false;
  }

  void secureConnections() {
    QFETCH(QString, how);
    QFETCH(bool, trusted);
    Slapd slapd({fixture("corp.ldif")});
    // The wrong CA also comes from the Slapd helper but is not the CA the server's certificate is
    // checked against.
    const std::string ca = trusted ? slapd.caFile() : slapd.otherCaFile();
    // StartTLS upgrades a connection on the plain URL and needs starttls = true, while ldaps
    // connects to the TLS URL directly. Both read the CA from tls_ca_file.
    const std::string extra =
        (how == "starttls" ? "starttls = true\n" : "") + std::string("tls_ca_file = \"") + ca + "\"\n";
    TestClient client(ldapTree("CORP", how == "starttls" ? slapd.url() : slapd.tlsUrl(), extra) + kVolume);
    ComponentPtr dir = Registry::instance().create(classid::NWDir);
    // The connection is made when the first full name is set, so a refused certificate surfaces as
    // a ControlError from put.
    if (trusted) {
      dir->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org\\Unit");
      QCOMPARE(dir->get(member::nwdir::FullName).toText(), std::string("NDS:\\\\CORP\\Org\\Unit"));
    } else {
      const ControlError error =
          failureOf([&] { dir->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org\\Unit"); });
      QVERIFY2(QString::fromUtf8(error.what()).contains("Zertifikat"), error.what());
    }
  }

  void binding_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("simple bind") << "simple";
    QTest::newRow("SASL EXTERNAL over ldapi") << "external";
    QTest::newRow("anonymous") << "anonymous";
  }

  // All three ways of binding must reach the same entry and read the same Surname.
  void binding() {
    QFETCH(QString, how);
    Slapd slapd({fixture("corp.ldif")});
    std::string source = slapd.url(), extra;
    // Only simple bind names a DN and a password file. Anonymous bind adds nothing, and external
    // bind swaps the URL for the server's local socket.
    if (how == "simple")
      extra = "bind_dn = \"" + slapd.adminDn() + "\"\npassword_file = \"" + slapd.passwordFile() + "\"\n";
    if (how == "external") source = slapd.socketUrl();
    TestClient client(ldapTree("CORP", source, extra) + kVolume);
    ComponentPtr dir = Registry::instance().create(classid::NWDir);
    dir->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org\\jdoe");
    QCOMPARE(dir->get(member::nwdir::Entry)
                 .toDispatch()
                 ->call(member::entry::ReadFieldValue, {"Surname", "", false})
                 .toText(),
             std::string("Doe"));
  }

  void aWrongPasswordIsRefusedWithoutShowingIt() {
    Slapd slapd({fixture("corp.ldif")});
    QTemporaryDir dir;
    // The process id makes the wrong password unique, so its presence in the message could only
    // come from the file.
    const std::string secret = "falsch-" + std::to_string(getpid());
    const std::string file = (dir.path() + "/pw").toStdString();
    QFile out(QString::fromStdString(file));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(secret + "\n"));
    out.close();
    // Mode 0600 makes the file acceptable (the refused-file cases show that 0644 is turned away),
    // so the failure comes from the bind itself.
    chmod(file.c_str(), 0600);
    TestClient client(ldapTree("CORP", slapd.url(),
                               "bind_dn = \"" + slapd.adminDn() + "\"\npassword_file = \"" + file + "\"\n") +
                      kVolume);
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    const QString text = QString::fromUtf8(
        failureOf([&] { directory->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org"); }).what());
    // The message gives the server's reason and the bind DN, but neither the wrong password nor
    // the real one.
    QVERIFY2(text.contains("Invalid credentials"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(slapd.adminDn())), qPrintable(text));
    QVERIFY(!text.contains(QString::fromStdString(secret)));
    QVERIFY(!text.contains(QString::fromStdString(slapd.password())));
  }

  void passwordFilesThatAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("others can read it") << "readable" << QStringList{"0644", "chmod 600"};
    QTest::newRow("another account owns it") << "foreign" << QStringList{"gehört dem Konto 5000"};
    QTest::newRow("a folder") << "folder" << QStringList{"keine gewöhnliche Datei"};
    QTest::newRow("not there") << "missing" << QStringList{"kann nicht geöffnet werden"};
  }

  void passwordFilesThatAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QStringList, said);
    // Giving the file to another account needs root. Without it, this row is skipped rather than
    // failed.
    if (kind == "foreign" && geteuid() != 0) QSKIP("giving the file to another account needs root");
    Slapd slapd({fixture("corp.ldif")});
    QTemporaryDir dir;
    std::string file = slapd.passwordFile();
    // Each kind breaks the password file in one way: readable by others, owned by account 5000, a
    // directory, or a path that does not exist.
    if (kind == "readable") chmod(file.c_str(), 0644);
    if (kind == "foreign") QVERIFY(chown(file.c_str(), 5000, 5000) == 0);
    if (kind == "folder") file = dir.path().toStdString();
    if (kind == "missing") file = dir.path().toStdString() + "/none";
    TestClient client(ldapTree("CORP", slapd.url(),
                               "bind_dn = \"" + slapd.adminDn() + "\"\npassword_file = \"" + file + "\"\n") +
                      kVolume);
    // Counts this process's open descriptors by listing /proc/self/fd.
    const auto openDescriptors = [] {
      return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size();
    };
    // The count is taken after the client is set up and before the failing lookup, so an equal
    // count afterwards shows the refusal left no descriptor open.
    const auto before = openDescriptors();
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    const QString text = QString::fromUtf8(
        failureOf([&] { directory->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org"); }).what());
    for (const QString& part : said) QVERIFY2(text.contains(part), qPrintable(text));
    // Whatever the reason, the message names the password file path it checked.
    QVERIFY2(text.contains(QString::fromStdString(file)), qPrintable(text));
    QVERIFY(!text.contains(QString::fromStdString(slapd.password())));
    QCOMPARE(openDescriptors(), before);
  }

  // Part of a subtree on another server: the answer is not complete, and says where the
  // rest lies.
  void referralsAreAnErrorNamingTheServer() {
    // The second fixture adds a referral below o=Org that points to another server.
    Slapd slapd({fixture("corp.ldif"), fixture("referral.ldif")});
    LdapClient client(slapd);
    nwclient::DirectoryStore& store = client.client.client().tree("CORP")->store();
    const QString text =
        QString::fromUtf8(failureOf([&] {
                            // The store is searched directly, without the components, over the
                            // subtree below o=Org for inetOrgPerson objects.
                            store.searchNow("o=Org", nwclient::SearchScope::Subtree, {"inetOrgPerson"});
                          }).what());
    QVERIFY2(text.contains("ldap://other.example:389/ou=Elsewhere,o=Org"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(slapd.url())), qPrintable(text));
  }

  void unreachableAndHungServersFailWithinTheTimeout_data() {
    QTest::addColumn<bool>("hung");
    QTest::newRow("nobody listens") << false;
    QTest::newRow("listens, never answers") << true;
  }

  void unreachableAndHungServersFailWithinTheTimeout() {
    QFETCH(bool, hung);
    QTcpServer silent;
    // When not hung, the port is one nobody listens on, so the connection is refused. When hung,
    // silent listens on a port the system picks but nothing ever reads or answers.
    int port = Slapd::freePort();
    if (hung) {
      QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
      port = silent.serverPort();
    }
    // timeout = 2 sets the limit in seconds that the message repeats as "2 Sekunden".
    TestClient client(ldapTree("CORP", "ldap://127.0.0.1:" + std::to_string(port), "timeout = 2\n") +
                      kVolume);
    ComponentPtr directory = Registry::instance().create(classid::NWDir);
    QElapsedTimer took;
    took.start();
    const QString text = QString::fromUtf8(
        failureOf([&] { directory->put(member::nwdir::FullName, "NDS:\\\\CORP\\Org"); }).what());
    QVERIFY2(text.contains("nicht erreichbar") && text.contains("127.0.0.1:" + QString::number(port)) &&
                 text.contains("2 Sekunden"),
             qPrintable(text));
    QVERIFY2(!text.contains("Anmeldung"), qPrintable(text));  // nobody was asked to log in
    // Ten seconds is well over the two-second limit yet still catches a wait with no limit.
    QVERIFY2(took.elapsed() < 10000, "waited far longer than the time limit");
  }

  void serverStoppedDuringARunAndBackForTheNext() {
    // The run sets real POSIX owners, which needs root, so the test is skipped otherwise.
    if (geteuid() != 0) QSKIP("the run sets POSIX owners");
    Slapd slapd({fixture("run.ldif")});
    TestClient client(ldapTree("CORP", slapd.url()) +
                      "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@/fs1\"\n");
    // One file in each home gives the run something to assign owners to.
    for (const char* home : {"alpha", "beta", "inner"})
      client.writeFile(std::string("fs1/home/") + home + "/f.txt", "x");
    TForm1 form;
    form.show();
    form.FContext = "NDS:\\\\CORP\\Org\\Team";
    // The run button is enabled directly instead of through the context dialog.
    form.buAusfuehren->setEnabled(true);
    auto run = [&] {
      // The confirmation only appears after the consent is answered, so its handler is registered
      // from inside the consent handler, before Ja is clicked there.
      whenModal([](QWidget* consent) {
        whenModal([](QWidget* confirmation) { clickButton(confirmation, "Ja"); });
        clickButton(consent, "Ja");
      });
      QTest::mouseClick(form.buAusfuehren, Qt::LeftButton);
    };
    BoxRecorder boxes;
    bool stopped = false;
    // The hook stops slapd once the progress list shows its first line, so the server goes away in
    // the middle of the first run. stopped keeps the hook from stopping it again, including during
    // the second run.
    framework::ScopedPumpHook pumpHook([&] {
      if (!stopped && form.ListBox1->count() == 1) {
        stopped = true;
        slapd.stop();
      }
    });
    run();
    // The outage produces exactly one box naming the server. The run still finishes with its
    // summary line, and the button returns to its run state.
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains(QString::fromStdString(slapd.url())), qPrintable(boxes.errors[0]));
    QCOMPARE(form.ListBox1->item(form.ListBox1->count() - 1)->text(), QString("eingetragen bei 1 Benutzern"));
    QCOMPARE(form.buAusfuehren->text(), QString("&Ausfuehren"));

    slapd.start();
    run();
    // The total is still one box, so the second run against the restarted server added none.
    QCOMPARE(boxes.errors.size(), 1);
    QCOMPARE(form.ListBox1->item(form.ListBox1->count() - 1)->text(), QString("eingetragen bei 2 Benutzern"));
  }

  void theOperatorGivesTheSameRunOnBothStores() {
    QTemporaryDir work;
    // Root can set real owners; otherwise the demo is laid out in xattr mode.
    const QString mode = geteuid() == 0 ? "uid" : "xattr";
    QStringList outputs;
    for (bool overLdap : {false, true}) {
      const QString demo = work.path() + (overLdap ? "/ldap" : "/ldif");
      QVERIFY(layOutDemo(demo, mode));
      // slapd lives until the end of the loop iteration, so the server outlasts the run.
      std::unique_ptr<Slapd> slapd;
      if (overLdap) {
        slapd = std::make_unique<Slapd>(std::vector<std::string>{(demo + "/demo.ldif").toStdString()});
        QFile config(demo + "/client.toml");
        QVERIFY(config.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(config.readAll());
        config.close();
        // The demo's client configuration is pointed at slapd instead of the LDIF file. The QFile
        // is closed, and its data flushed, when config leaves the block, before runOperator reads
        // the file.
        text.replace("ldif:demo.ldif", QString::fromStdString(slapd->url()));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(text.toUtf8());
      }
      OperatorRun run =
          runOperator(demo + "/client.toml", {"--context", "NDS:\\\\NORDWIND\\Nordwind", "--subtree"});
      QVERIFY(run.finished);
      QCOMPARE(run.exitCode, 0);
      // The volumes' own paths differ between the two layouts.
      outputs << run.out.replace(demo, "DEMO");
    }
    QVERIFY(outputs[0].contains("eingetragen bei 8 Benutzern"));
    // Once demo paths are replaced, the output from both stores must be identical.
    QCOMPARE(outputs[1], outputs[0]);
  }
};

QTEST_MAIN(LdapTest)
#include "tst_ldap.moc"
