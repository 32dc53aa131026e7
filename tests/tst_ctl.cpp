// halvornctl run as a process, as an administrator's script would: against the demo, a
// temp volume and a real slapd.
#include "tests/support/Demo.h"
#include "tests/support/Owners.h"
#include "tests/support/Slapd.h"
#include "tests/support/TestClient.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <fstream>
#include <map>

namespace {

// The owner mode hangs on this: as root the volumes keep POSIX owner ids ("uid"), otherwise an
// extended attribute ("xattr"). Tests skip, or expect other owner values, on the same check.
bool amRoot() { return geteuid() == 0; }

// The outcome of one halvornctl process. exitCode stays -1 when the process did not finish in time
// or did not exit normally, so a hang or crash fails any comparison with a real exit code.
struct Result {
  int exitCode = -1;
  QString out;
  QString err;
  // The JSON objects of standard output, one per line.
  QList<QJsonObject> records() const {
    QList<QJsonObject> list;
    // Each non-empty line is parsed on its own. A line that is not a JSON object still adds an
    // empty object, so it cannot be mistaken for a user record.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
      list << QJsonDocument::fromJson(line.toUtf8()).object();
    return list;
  }
  // Finds the record whose "dotted" field matches, e.g. "ok1.Team.Org", by a linear search. If
  // none matches it returns an empty object, so value() on it gives an undefined value and the
  // comparison fails instead of crashing.
  QJsonObject user(const QString& dotted) const {
    for (const QJsonObject& record : records())
      if (record.value("dotted").toString() == dotted) return record;
    return {};
  }
  // The summary is taken to be the last JSON line. Output with no records gives an empty object.
  QJsonObject summary() const { return records().isEmpty() ? QJsonObject() : records().last(); }
};

// Runs the binary named by HALVORN_CTL and waits up to 120 seconds. The caller's environment map
// is applied last, so it can override anything set here, as journalPriorities does with
// JOURNAL_STREAM.
Result ctl(const QStringList& arguments, const QMap<QString, QString>& environment = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The default configuration points at a path that cannot exist. A command without --config then
  // fails instead of reading a configuration from the machine running the tests.
  env.insert("NWCLIENT_CONFIG", "/nonexistent/halvorn-test.toml");
  // Without JOURNAL_STREAM the tool writes no "<3>"-style priority prefixes, so stderr is plain
  // text for every test except journalPriorities.
  env.remove("JOURNAL_STREAM");
  for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
  process.setProcessEnvironment(env);
  process.start(HALVORN_CTL, arguments);
  Result result;
  // On timeout the result keeps exitCode -1 and empty output.
  if (!process.waitForFinished(120000)) return result;
  // A crashed process counts as -1, never as the code exitCode() happens to report.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// The owner mode written into every generated configuration.
const char* mode() { return amRoot() ? "uid" : "xattr"; }

// A user entry of the fixture tree: RDN value, uid ("" for none) and home values.
std::string user(const std::string& name, const std::string& uid, std::initializer_list<std::string> homes,
                 const std::string& extra = {}) {
  // Builds one inetOrgPerson entry under ou=Team,o=Org. An empty uid leaves out uidNumber. Each
  // home becomes its own ndsHomeDirectory line. extra goes in verbatim before the blank line that
  // ends the entry. Example: user("ok1", "4101", {"x"}) gives cn=ok1,ou=Team,o=Org with
  // "uidNumber: 4101" and "ndsHomeDirectory: x".
  std::string text =
      "dn: cn=" + name + ",ou=Team,o=Org\nobjectClass: inetOrgPerson\ncn: " + name + "\nsn: " + name + "\n";
  if (!uid.empty()) text += "uidNumber: " + uid + "\n";
  for (const std::string& home : homes) text += "ndsHomeDirectory: " + home + "\n";
  return text + extra + "\n";
}

// Users for every reason plan gives, on a temp volume; the homes exist where they should.
struct Fixture {
  // The client is built from configuration() before the body runs. The body then writes the
  // tree.ldif that configuration names.
  Fixture() : client(configuration()) {
    std::string ldif =
        "dn: o=Org\nobjectClass: organization\no: Org\n\n"
        "dn: cn=FS1_USERS,o=Org\nobjectClass: device\ncn: FS1_USERS\n\n"
        "dn: ou=Team,o=Org\nobjectClass: organizationalUnit\nou: Team\n\n";
    // The home goes through the FS1_USERS volume object and the path home\ok1. Its two files hold
    // 4 and 2 bytes, which plan reports as files_changed 2 and bytes_changed 6.
    ldif += user("ok1", "4101", {"cn=FS1_USERS,o=Org#0#home\\ok1"});
    ldif += user("nohome", "4102", {});
    // Two home values give several_homes.
    ldif += user("several", "4103", {"\\\\FS1\\USERS\\home\\a", "\\\\FS1\\USERS\\home\\b"});
    // A drive-letter path cannot be resolved: not_resolvable.
    ldif += user("unresolvable", "4104", {"H:\\home\\x"});
    // A UNC path on a server with no configured volume gives no_volume.
    ldif += user("novolume", "4105", {"\\\\FS9\\GONE\\home\\x"});
    // A home that is the volume root itself gives volume_root.
    ldif += user("root", "4106", {"\\\\FS1\\USERS"});
    // Refused as dot_component, although the ".." would lead back into ok1's home.
    ldif += user("dots", "4107", {"\\\\FS1\\USERS\\home\\..\\home\\ok1"});
    // This folder is never created, so plan reports not_a_folder.
    ldif += user("missing", "4108", {"\\\\FS1\\USERS\\home\\missing"});
    // fs1/link is a symlink made below that points outside the volume, so plan reports
    // link_on_the_way.
    ldif += user("linked", "4109", {"\\\\FS1\\USERS\\link\\x"});
    // uid 2 counts as system_account. planGivesEveryReason checks this only as root, on "uid"
    // volumes.
    ldif += user("sysacct", "2", {"\\\\FS1\\USERS\\home\\sysacct"});
    // No uidNumber and no uid attribute give no_owner_id.
    ldif += user("noid-halvorn", "", {"\\\\FS1\\USERS\\home\\noid"});
    // same1 and same2 share one home, so both are reported as conflict.
    ldif += user("same1", "4110", {"\\\\FS1\\USERS\\home\\shared"});
    ldif += user("same2", "4111", {"\\\\FS1\\USERS\\home\\shared"});
    // inner's home lies inside outer's, so both are reported as conflict, and inner's
    // conflict_with names outer.
    ldif += user("outer", "4112", {"\\\\FS1\\USERS\\home\\outer"});
    ldif += user("inner", "4113", {"\\\\FS1\\USERS\\home\\outer\\inner"});
    // No uidNumber, but the login "nobody" stands for the owner. plan is expected to give uid
    // 65534 for her.
    ldif += user("greta", "", {"\\\\FS1\\USERS\\home\\greta"}, "uid: nobody\n");
    client.writeFile("tree.ldif", ldif);
    // Creates the homes that must exist. "missing" and the two-home targets stay absent.
    for (const char* home : {"ok1", "sysacct", "noid", "shared", "outer/inner", "greta"})
      client.makeDir(std::string("fs1/home/") + home);
    client.writeFile("fs1/home/ok1/a.txt", "aaaa");
    client.writeFile("fs1/home/ok1/sub/b.txt", "bb");
    client.writeFile("fs1/home/greta/g.txt", "g");
    // "outside" lies beside fs1, off the volume. The link below puts a symlink on linked's way
    // home.
    client.makeDir("outside/x");
    symlink(client.path("outside").c_str(), client.path("fs1/link").c_str());
  }
  // Static, so the slapd test can rebuild the same text and swap the tree source. @DIR@ stands for
  // the client's folder, which that test substitutes itself.
  static std::string configuration() {
    return std::string(
               "[[tree]]\nname = \"CORP\"\nsource = \"ldif:@DIR@/tree.ldif\"\n\n[[volume]]\nunc = "
               "'\\\\FS1\\USERS'\n"
               "path = \"@DIR@/fs1\"\nowner = \"") +
           mode() + "\"\n";
  }
  QString config() const { return QString::fromStdString(client.path("client.toml")); }
  // Reads the owner the way the current mode stores it: a uid as root, otherwise the xattr.
  std::string owner(const std::string& file) const { return ownerOf(client.path("fs1/" + file), amRoot()); }
  TestClient client;
};

}  // namespace

class CtlTest : public QObject {
  Q_OBJECT

 private slots:
  void checkPassesOnTheDemo() {
    QTemporaryDir work;
    // The demo is laid out with the same owner mode the current user can write.
    QVERIFY(layOutDemo(work.path() + "/demo", mode()));
    const Result result = ctl({"check", "--config", work.path() + "/demo/client.toml"});
    QCOMPARE(result.exitCode, 0);
    // Every output line must start with "ok ". Any other line fails and is printed.
    for (const QString& line : result.out.split('\n', Qt::SkipEmptyParts))
      QVERIFY2(line.startsWith("ok "), qPrintable(line));
    QVERIFY(result.out.contains("Baum NORDWIND"));
  }

  // Each broken piece is one FEHLER line that names it, and the exit code says so.
  void checkNamesEachBrokenPiece_data() {
    // Each row pairs a configuration with text that must appear on a FEHLER line.
    QTest::addColumn<QString>("toml");
    QTest::addColumn<QString>("said");
    const QString volume = "[[volume]]\nunc = '\\\\FS1\\USERS'\npath = \"@DIR@\"\nowner = \"xattr\"\n";
    QTest::newRow("configuration that does not parse") << "[[tree]\nname = \"X\"\n"
                                                       << "client.toml, Zeile 1";
    QTest::newRow("LDIF file missing")
        << "[[tree]]\nname = \"CORP\"\nsource = \"ldif:@DIR@/gone.ldif\"\n" + volume << "gone.ldif";
    // Nothing listens on port 1 on loopback, and the 2-second timeout keeps the check short.
    QTest::newRow("LDAP server unreachable")
        << "[[tree]]\nname = \"CORP\"\nsource = \"ldap://127.0.0.1:1\"\ntimeout = 2\n" + volume
        << "nicht erreichbar";
    QTest::newRow("no home values")
        << "[[tree]]\nname = \"CORP\"\nsource = \"ldif:@FIXTURES@/owners.ldif\"\n" + volume
        << "ndsHomeDirectory (oder homeDirectory) bei 0";
    // A tree with no [[volume]] section at all.
    QTest::newRow("no volume") << "[[tree]]\nname = \"CORP\"\nsource = \"ldif:@FIXTURES@/corp.ldif\"\n"
                               << "kein [[volume]]";
  }

  void checkNamesEachBrokenPiece() {
    QFETCH(QString, toml);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString text = toml;
    // @DIR@ becomes the temp folder and @FIXTURES@ the fixture folder, before the file is written.
    text.replace("@DIR@", dir.path()).replace("@FIXTURES@", HALVORN_FIXTURES);
    QFile file(dir.path() + "/client.toml");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    const Result result = ctl({"check", "--config", dir.path() + "/client.toml"});
    // Every broken piece ends check with exit code 3.
    QCOMPARE(result.exitCode, 3);
    bool named = false;
    // The matching line may appear anywhere in the output.
    for (const QString& line : result.out.split('\n'))
      named = named || (line.startsWith("FEHLER") && line.contains(said));
    QVERIFY2(named, qPrintable(result.out));
  }

  // plan changes nothing and gives every user's outcome: what would change, or why not.
  void planGivesEveryReason() {
    if (!amRoot()) QSKIP("system accounts and owner ids matter on \"uid\" volumes, which need root");
    Fixture fixture;
    // The owner taken before plan is compared at the end, to show plan wrote nothing.
    const std::string before = fixture.owner("home/ok1/a.txt");
    const Result result = ctl({"plan", "--config", fixture.config(), "--context", "Team.Org", "--json"});
    QCOMPARE(result.exitCode, 0);
    // QProcess gives the tool no terminal, so stderr must stay empty.
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));  // no progress line without a terminal
    // Maps each user's RDN to the reason plan must give.
    const QMap<QString, QString> reasons{
        {"nohome", "no_home"},           {"several", "several_homes"},  {"unresolvable", "not_resolvable"},
        {"novolume", "no_volume"},       {"root", "volume_root"},       {"dots", "dot_component"},
        {"missing", "not_a_folder"},     {"linked", "link_on_the_way"}, {"sysacct", "system_account"},
        {"noid-halvorn", "no_owner_id"}, {"same1", "conflict"},         {"same2", "conflict"},
        {"outer", "conflict"},           {"inner", "conflict"}};
    for (auto it = reasons.begin(); it != reasons.end(); ++it) {
      // The dotted name is the RDN plus the context, e.g. "nohome.Team.Org".
      const QJsonObject record = result.user(it.key() + ".Team.Org");
      QVERIFY2(record.value("reason").toString() == it.value(),
               qPrintable(it.key() + ": " + QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    QCOMPARE(result.user("inner.Team.Org").value("conflict_with").toString(),
             QString("NDS:\\\\CORP\\Org\\Team\\outer"));
    const QJsonObject ok = result.user("ok1.Team.Org");
    QCOMPARE(ok.value("outcome").toString(), QString("would_change"));
    QCOMPARE(ok.value("files_changed").toInt(), 2);
    QCOMPARE(ok.value("bytes_changed").toInt(), 6);
    // "local" is the host path of the home on the volume, not its UNC form.
    QCOMPARE(ok.value("local").toString(), QString::fromStdString(fixture.client.path("fs1/home/ok1")));
    // The login name stands for the owner where the directory names no uid.
    QCOMPARE(result.user("greta.Team.Org").value("uid").toInt(), 65534);
    QCOMPARE(result.summary().value("type").toString(), QString("summary"));
    // Four users conflict: same1, same2, outer and inner.
    QCOMPARE(result.summary().value("conflicts").toInt(), 4);
    QCOMPARE(fixture.owner("home/ok1/a.txt"), before);
  }

  void namesInEveryForm_data() {
    QTest::addColumn<QStringList>("selection");
    QTest::newRow("full name") << QStringList{"--context", "NDS:\\\\CORP\\Org\\Team"};
    // A dotted name carries no tree, so --tree names it. The full name and the DN forms get by
    // without one.
    QTest::newRow("dotted name") << QStringList{"--context", "Team.Org", "--tree", "CORP"};
    QTest::newRow("DN") << QStringList{"--context", "ou=Team,o=Org"};
    // Users may be picked one by one, in different forms in one call.
    QTest::newRow("users") << QStringList{"--user", "ok1.Team.Org", "--user", "cn=greta,ou=Team,o=Org"};
  }

  void namesInEveryForm() {
    QFETCH(QStringList, selection);
    Fixture fixture;
    const Result result = ctl(QStringList{"plan", "--config", fixture.config(), "--json"} + selection);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.user("ok1.Team.Org").value("files_changed").toInt(), 2);
    // greta's home holds one file, g.txt.
    QCOMPARE(result.user("greta.Team.Org").value("files_changed").toInt(), 1);
  }

  // A run changes what plan showed; undo puts every owner back exactly.
  void runThenUndo() {
    Fixture fixture;
    // A name that is not UTF-8 travels through the journal exactly.
    fixture.client.writeFile("fs1/home/ok1/caf\xE9.txt", "c");
    const std::vector<std::string> files{"home/ok1/a.txt", "home/ok1/sub/b.txt", "home/greta/g.txt",
                                         "home/ok1/caf\xE9.txt"};
    std::map<std::string, std::string> before;
    // The owner of each file before the run, to compare after undo.
    for (const std::string& file : files) before[file] = fixture.owner(file);
    const QString journal = fixture.client.dir() + "/journal.jsonl";
    const QString report = fixture.client.dir() + "/report.jsonl";
    const Result run = ctl({"run", "--config", fixture.config(), "--context", "Team.Org", "--yes",
                            "--journal", journal, "--report", report});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("ok1.Team.Org"));
    // As root the owner is the uid number. Otherwise the xattr holds the user's full name.
    QCOMPARE(fixture.owner("home/ok1/a.txt"),
             std::string(amRoot() ? "4101" : "NDS:\\\\CORP\\Org\\Team\\ok1"));
    QCOMPARE(fixture.owner("home/greta/g.txt"),
             std::string(amRoot() ? "65534" : "NDS:\\\\CORP\\Org\\Team\\greta"));
    QFile reportFile(report);
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    QVERIFY(reportFile.readAll().contains("\"type\":\"summary\""));
    const Result undo = ctl({"undo", journal, "--config", fixture.config(), "--yes"});
    QCOMPARE(undo.exitCode, 0);
    // Undo is expected to report all four files as reset.
    QVERIFY2(undo.out.contains("4 zurückgesetzt"), qPrintable(undo.out));
    QFile lines(journal);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // The journal carries a path_b64 field, which is how the non-UTF-8 name keeps its bytes.
    QVERIFY(lines.readAll().contains("\"path_b64\""));
    for (const std::string& file : files) QVERIFY2(fixture.owner(file) == before[file], file.c_str());
  }

  // Undo never overwrites an owner someone set after the run.
  void undoKeepsLaterChanges() {
    if (!amRoot()) QSKIP("sets POSIX owners");
    Fixture fixture;
    const QString journal = fixture.client.dir() + "/journal.jsonl";
    QCOMPARE(
        ctl({"run", "--config", fixture.config(), "--user", "ok1.Team.Org", "--yes", "--journal", journal})
            .exitCode,
        0);
    // An owner set after the run. Undo must leave it.
    QVERIFY(chown(fixture.client.path("fs1/home/ok1/a.txt").c_str(), 777, -1) == 0);
    const Result undo = ctl({"undo", journal, "--config", fixture.config(), "--yes"});
    QCOMPARE(undo.exitCode, 0);
    QCOMPARE(fixture.owner("home/ok1/a.txt"), std::string("777"));
    // b.txt returns to uid 0, the owner the root-run fixture gave it.
    QCOMPARE(fixture.owner("home/ok1/sub/b.txt"), std::string("0"));
  }

  // Undo takes a journal's paths as they stand: one that climbs or lies on no volume is not
  // followed, and a change it could not undo makes undo fail.
  void undoRefusesPathsNoRunWrote() {
    Fixture fixture;
    const QString journal = fixture.client.dir() + "/journal.jsonl";
    QCOMPARE(
        ctl({"run", "--config", fixture.config(), "--user", "ok1.Team.Org", "--yes", "--journal", journal})
            .exitCode,
        0);
    const std::string changed = fixture.owner("home/ok1/a.txt");
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Takes the first journal line, the one for a.txt, as a template.
    QByteArray line = file.readAll().split('\n').first();
    file.close();
    QVERIFY(line.contains("/home/ok1/a.txt"));
    QByteArray climbing = line, elsewhere = line;
    // The same entry, with a path that climbs through "..".
    climbing.replace("/home/ok1/a.txt", "/home/ok1/../ok1/a.txt");
    // The same entry, moved to a path on no configured volume.
    elsewhere.replace(QFile::encodeName(fixture.client.dir()) + "/fs1", "/srv/other");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(climbing + "\n" + elsewhere + "\n");
    file.close();
    const Result undo = ctl({"undo", journal, "--config", fixture.config(), "--yes"});
    // Neither entry is undone, so undo fails with exit code 1 and a.txt keeps the owner the run
    // gave it.
    QCOMPARE(undo.exitCode, 1);
    QVERIFY2(undo.out.contains("2 außerhalb"), qPrintable(undo.out));
    QCOMPARE(fixture.owner("home/ok1/a.txt"), changed);
  }

  // SIGINT ends the run after the file in hand; its journal undoes exactly what it did.
  void anInterruptedRunIsUndone() {
    Fixture fixture;
    fixture.client.makeDir("fs1/home/ok1/many");
    const int folder = open(fixture.client.path("fs1/home/ok1/many").c_str(), O_RDONLY | O_DIRECTORY);
    // 60000 empty files make the run long enough to interrupt halfway.
    for (int i = 0; i < 60000; ++i)
      close(openat(folder, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
    close(folder);
    const QString journal = fixture.client.dir() + "/journal.jsonl";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    run.setProcessEnvironment(env);
    run.start(HALVORN_CTL, {"run", "--config", fixture.config(), "--user", "ok1.Team.Org", "--yes", "--jobs",
                            "1", "--journal", journal, "--json"});
    QVERIFY(run.waitForStarted());
    // A non-empty journal means at least one change has been made. Only then is SIGINT sent.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(journal).size() > 0, 30000);
    kill(static_cast<pid_t>(run.processId()), SIGINT);
    QVERIFY(run.waitForFinished(60000));
    // 130 is the exit code for an interrupted run.
    QCOMPARE(run.exitCode(), 130);
    const QByteArray out = run.readAllStandardOutput();
    QVERIFY2(out.contains("\"interrupted\":true"), out.constData());
    // Every change it made stands in the journal, and it made some but not all.
    QFile lines(journal);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // One journal line per change, so the newline count is the number of changes.
    const int journalled = lines.readAll().count('\n');
    const QJsonObject summary = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    QCOMPARE(summary.value("files_changed").toInt(), journalled);
    // ok1's home holds 60002 files in all: the 60000 new ones plus a.txt and sub/b.txt. Fewer
    // means the run stopped early.
    QVERIFY(journalled > 0 && journalled < 60002);
    const Result undo = ctl({"undo", journal, "--config", fixture.config(), "--yes"});
    QCOMPARE(undo.exitCode, 0);
    // The owner the files had before the run: uid 0 as root, otherwise no xattr.
    const std::string original = amRoot() ? "0" : "";
    // Every 997th file is sampled, not all 60000.
    for (int i = 0; i < 60000; i += 997)
      QVERIFY2(fixture.owner("home/ok1/many/f" + std::to_string(i)) == original, std::to_string(i).c_str());
    QVERIFY2(undo.out.contains(QString::number(journalled) + " zurückgesetzt"), qPrintable(undo.out));
  }

  // One file that cannot change stops nobody else; the report names it and the exit code is 1.
  void oneBadFileDoesNotStopTheRun_data() {
    QTest::addColumn<bool>("stopOnError");
    QTest::newRow("keep going") << false;
    QTest::newRow("--stop-on-error") << true;
  }

  void oneBadFileDoesNotStopTheRun() {
    QFETCH(bool, stopOnError);
    if (!amRoot()) QSKIP("an immutable file needs root");
    Fixture fixture;
    fixture.client.writeFile("fs1/home/ok1/stuck.txt", "s");
    // chattr +i makes the file unchangeable even for root. The test skips where the filesystem
    // does not allow the flag.
    if (QProcess::execute("chattr",
                          {"+i", QString::fromStdString(fixture.client.path("fs1/home/ok1/stuck.txt"))}) != 0)
      QSKIP("chattr +i is not possible here");
    QStringList arguments{"run",   "--config", fixture.config(), "--context", "Team.Org",
                          "--yes", "--json",   "--jobs",         "1"};
    if (stopOnError) arguments << "--stop-on-error";
    const Result result = ctl(arguments);
    // Clears the flag again so the temp folder can be removed.
    QProcess::execute("chattr",
                      {"-i", QString::fromStdString(fixture.client.path("fs1/home/ok1/stuck.txt"))});
    QCOMPARE(result.exitCode, 1);
    const QJsonObject ok1 = result.user("ok1.Team.Org");
    QCOMPARE(ok1.value("outcome").toString(), QString("failed"));
    QVERIFY(QJsonDocument(ok1).toJson().contains("stuck.txt"));
    // With --stop-on-error greta may never be reached, so her owner is checked only when the run
    // keeps going.
    if (!stopOnError) QCOMPARE(fixture.owner("home/greta/g.txt"), std::string("65534"));
    QCOMPARE(result.summary().value("files_failed").toInt(), 1);
  }

  // A report or journal that cannot be opened stops the run before anything changes. A
  // journal line that cannot be written stops the change it was for: nothing changes that
  // undo would not know of. A report not written whole makes the run a failure.
  void filesThatCannotBeWritten_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("changes");
    QTest::newRow("report, folder missing")
        << "--report"
        << "/nonexistent/report.jsonl" << 3 << "nicht geschrieben werden" << false;
    // /dev/full opens but fails every write. A report cut short still lets the changes happen, but
    // the run exits with 1.
    QTest::newRow("report, disk full") << "--report"
                                       << "/dev/full" << 1 << "unvollständig" << true;
    QTest::newRow("journal, folder missing")
        << "--journal"
        << "/nonexistent/run.journal" << 3 << "nicht geschrieben werden" << false;
    // A journal write that fails stops the change it was for, so no owner changes.
    QTest::newRow("journal, disk full") << "--journal"
                                        << "/dev/full" << 1 << "nicht geschrieben werden" << false;
  }

  void filesThatCannotBeWritten() {
    QFETCH(QString, option);
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(bool, changes);
    Fixture fixture;
    const std::vector<std::string> files{"home/ok1/a.txt", "home/ok1/sub/b.txt", "home/greta/g.txt"};
    std::map<std::string, std::string> before;
    for (const std::string& name : files) before[name] = fixture.owner(name);
    const Result result = ctl({"run", "--config", fixture.config(), "--context", "Team.Org", "--yes",
                               "--json", "--jobs", "2", option, file});
    QCOMPARE(result.exitCode, exitCode);
    // The message must name the file that could not be written.
    QVERIFY2(result.err.contains(said) && result.err.contains(file), qPrintable(result.err));
    for (const std::string& name : files)
      QVERIFY2((fixture.owner(name) != before[name]) == changes, name.c_str());
    if (exitCode == 1) QCOMPARE(result.summary().value("exit_code").toInt(), 1);
  }

  void wrongCommandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Command-line mistakes give exit code 2. A missing configuration or an unknown context gives
    // 3.
    QTest::newRow("no command") << QStringList{} << 2 << "Befehl fehlt";
    QTest::newRow("unknown command") << QStringList{"sweep"} << 2 << "unbekannter Befehl";
    QTest::newRow("run without --yes") << QStringList{"run", "--context", "Team.Org"} << 2 << "--yes";
    QTest::newRow("context and users")
        << QStringList{"plan", "--context", "a", "--user", "b"} << 2 << "entweder";
    QTest::newRow("bad jobs") << QStringList{"plan", "--context", "a", "--jobs", "0"} << 2 << "--jobs";
    QTest::newRow("unknown option") << QStringList{"plan", "--contxt", "a"} << 2 << "contxt";
    QTest::newRow("undo without journal") << QStringList{"undo"} << 2 << "Journal";
    QTest::newRow("no configuration")
        << QStringList{"plan", "--context", "a", "--config", "/nonexistent/c.toml"} << 3
        << "/nonexistent/c.toml";
    QTest::newRow("no such context") << QStringList{"plan", "--context", "Nowhere.Org"} << 3 << "Nowhere.Org";
  }

  void wrongCommandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    Fixture fixture;
    // Adds the fixture's configuration only to rows with a command and options that have none of
    // their own. Empty, one-word and undo rows stay as given.
    if (!arguments.contains("--config") && arguments.size() > 1 && arguments[0] != "undo")
      arguments << "--config" << fixture.config();
    const Result result = ctl(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
  }

  void helpAndVersion() {
    const Result help = ctl({"--help"});
    QCOMPARE(help.exitCode, 0);
    // The help text lists the exit codes, including 130.
    QVERIFY(help.out.contains("Rückgabewerte") && help.out.contains("130"));
    const Result version = ctl({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("halvornctl "));
  }

  // Under systemd every line carries its priority.
  void journalPriorities() {
    const Result result =
        ctl({"plan", "--context", "a", "--config", "/nonexistent/c.toml"}, {{"JOURNAL_STREAM", "8:1"}});
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.err.startsWith("<3>halvornctl: "), qPrintable(result.err));
  }

  // A second run over a volume another run holds is refused, naming the holder.
  void theLockKeepsASecondRunOff() {
    Fixture fixture;
    QTemporaryDir locks;
    // HALVORN_LOCK_DIR moves the lock files into a folder this test owns.
    const QMap<QString, QString> env{{"HALVORN_LOCK_DIR", locks.path()}};
    const QStringList run{"run", "--config", fixture.config(), "--user", "ok1.Team.Org", "--yes"};
    QCOMPARE(ctl(run, env).exitCode, 0);
    const QStringList files = QDir(locks.path()).entryList(QDir::Files);
    // One run over one volume leaves exactly one lock file.
    QCOMPARE(files.size(), 1);
    const int held = open((locks.path() + "/" + files[0]).toLocal8Bit().constData(), O_RDWR);
    // The test takes the lock itself and writes a holder text, the way a running run would. 31 is
    // the length of that text.
    QVERIFY(flock(held, LOCK_EX | LOCK_NB) == 0);
    QVERIFY(ftruncate(held, 0) == 0);
    QVERIFY(write(held, "halvornctl run (Test), PID 4711", 31) == 31);
    const Result second = ctl(run, env);
    close(held);
    // The second run is refused with exit code 3, and the message names both the holder text and
    // the volume.
    QCOMPARE(second.exitCode, 3);
    QVERIFY2(second.err.contains("PID 4711") && second.err.contains("\\\\FS1\\USERS"),
             qPrintable(second.err));
    // Once the descriptor is closed, the lock is free again.
    QCOMPARE(ctl(run, env).exitCode, 0);  // free again
    // Locks only where no other account could hold one in our place.
    QVERIFY(chmod(locks.path().toLocal8Bit().constData(), 01777) == 0);
    // A world-writable lock folder is refused with exit code 3, and the message names the folder.
    const Result open = ctl(run, env);
    QCOMPARE(open.exitCode, 3);
    QVERIFY2(open.err.contains(locks.path()), qPrintable(open.err));
  }

  // Over slapd, plan gives what it gives over the LDIF file, over several pages too.
  void planOverSlapdEqualsPlanOverLdif() {
    Fixture fixture;
    {
      std::ofstream more(fixture.client.path("tree.ldif"), std::ios::app);
      // 1100 extra users push the LDAP search past a single page.
      for (int i = 0; i < 1100; ++i)
        more << user("many" + std::to_string(i), std::to_string(5000 + i),
                     {"\\\\FS1\\USERS\\home\\many" + std::to_string(i)});
    }
    // slapd serves the same LDIF file that the plain configuration reads.
    Slapd slapd({fixture.client.path("tree.ldif")});
    QString text = QString::fromStdString(Fixture::configuration()).replace("@DIR@", fixture.client.dir());
    // The copied configuration differs only in its tree source, which now points at slapd.
    text.replace("ldif:" + fixture.client.dir() + "/tree.ldif", QString::fromStdString(slapd.url()));
    QFile ldapConfig(fixture.client.dir() + "/ldap.toml");
    QVERIFY(ldapConfig.open(QIODevice::WriteOnly));
    ldapConfig.write(text.toUtf8());
    ldapConfig.close();
    const Result overLdif =
        ctl({"plan", "--config", fixture.config(), "--context", "ou=Team,o=Org", "--json"});
    const Result overLdap =
        ctl({"plan", "--config", ldapConfig.fileName(), "--context", "ou=Team,o=Org", "--json"});
    QVERIFY2(overLdap.exitCode == 0, qPrintable(overLdap.err));
    // More than 1100 output lines show that every page arrived.
    QVERIFY(overLdap.out.count('\n') > 1100);
    // Over LDAP the output must equal the LDIF output byte for byte.
    QCOMPARE(overLdap.out, overLdif.out);
  }
};

// Unlike the core test this one creates a QCoreApplication, as QProcess and
// QTRY_VERIFY_WITH_TIMEOUT need an event loop.
QTEST_GUILESS_MAIN(CtlTest)
#include "tst_ctl.moc"
