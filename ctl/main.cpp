// halvornctl: check, plan, run and undo from the command line, on the client's core alone.
#include "ctl/Commands.h"
#include "ctl/Output.h"
#include "halvorn_version.h"

#include <QCommandLineParser>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Printed to standard output by --help, which then returns kAllDone.
constexpr const char* kHelp = R"(Aufruf: halvornctl [--config DATEI] BEFEHL [Optionen]

Trägt jeden Benutzer eines Verzeichniskontexts als Eigentümer aller Dateien in seinem
Homedirectory ein, wie das Fenster von Halvorn, aber ohne Bildschirm: für cron, systemd
und Ansible.

Befehle:
  check                  prüft die Konfiguration und alles, was sie nennt
  plan                   zeigt, was ein Lauf ändern würde, und ändert nichts
  run ... --yes          führt den Lauf aus
  undo JOURNAL [--yes]   setzt die Eigentümer eines Laufs zurück, wo sie seither
                         niemand geändert hat (ohne --yes: zeigt nur, wie viele)

Auswahl (plan, run):
  --context NAME         die Benutzer dieses Containers
  --user NAME            dieser Benutzer (mehrfach möglich)
  --subtree              mit dem ganzen Teilbaum des Kontexts
  --tree NAME            der Baum für punktierte Namen und DNs
  NAME ist ein voller Name (NDS:\\BAUM\Org\Einheit), ein punktierter Name
  (Einheit.Org) oder ein DN (ou=Einheit,o=Org).

Weitere Optionen:
  --config DATEI         die Client-Konfiguration (sonst $NWCLIENT_CONFIG oder
                         $XDG_CONFIG_HOME/nwclient/client.toml)
  --json                 JSON Lines statt Tabelle (Schema: docs/halvornctl-json.md)
  --report DATEI         dazu den Bericht als JSON Lines in DATEI
  --jobs N               so viele Arbeiter teilen die Homedirectories (Vorgabe: Kerne)
  --yes                  run, undo: Sie stimmen den Bedingungen zu, die das Fenster vor
                         jedem Lauf zeigt (README), und bestätigen den Lauf
  --stop-on-error        run: beim ersten Fehler aufhören, wie das Fenster
  --journal DATEI        run: jede Änderung vorher in DATEI festhalten (für undo)
  --help, --version

Rückgabewerte:
  0    alles erledigt (plan, check: alles in Ordnung)
  1    manches ist fehlgeschlagen (die Fehler stehen im Bericht und auf stderr)
  2    falsche Befehlszeile
  3    Fehler in Konfiguration oder Verzeichnis (nichts wurde geändert)
  130  durch SIGINT oder SIGTERM abgebrochen (Bericht und Journal sind geschrieben)
)";

// Every command-line problem is reported this way, with a pointer to --help, and returns
// kWrongCommandLine so that callers can return its result directly.
int wrong(const std::string& problem) {
  std::fprintf(stderr, "halvornctl: %s\nhalvornctl --help zeigt den Aufruf.\n", problem.c_str());
  return ctl::kWrongCommandLine;
}

// The handler does nothing but set the flag that ctl::interrupted() returns.
void onSignal(int) { ctl::interrupted() = true; }

int runCommand(int argc, char** argv) {
  QStringList arguments;
  std::string commandLine = "halvornctl";
  // argv[0] goes into the list because QCommandLineParser::parse takes the first element as the
  // program name; the recorded command line uses a fixed "halvornctl" in its place.
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
    if (i) commandLine += std::string(" ") + argv[i];
  }
  QCommandLineParser parser;
  // Options may then follow the command and its argument, as in "undo JOURNAL --yes".
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  const QCommandLineOption help({"h", "help"}, "");
  const QCommandLineOption version("version", "");
  const QCommandLineOption config("config", "", "DATEI");
  const QCommandLineOption context("context", "", "NAME");
  const QCommandLineOption user("user", "", "NAME");
  const QCommandLineOption subtree("subtree", "");
  const QCommandLineOption tree("tree", "", "NAME");
  const QCommandLineOption json("json", "");
  const QCommandLineOption report("report", "", "DATEI");
  const QCommandLineOption jobs("jobs", "", "N");
  const QCommandLineOption yes("yes", "");
  const QCommandLineOption stopOnError("stop-on-error", "");
  const QCommandLineOption journal("journal", "", "DATEI");
  parser.addOptions(
      {help, version, config, context, user, subtree, tree, json, report, jobs, yes, stopOnError, journal});
  // Unknown options, or an option missing its value, stop here.
  if (!parser.parse(arguments)) return wrong(parser.errorText().toStdString());
  // --help and --version are handled before the command is looked for, so they work without one.
  if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    return ctl::kAllDone;
  }
  if (parser.isSet(version)) {
    std::printf("halvornctl %s\n", HALVORN_VERSION);
    return ctl::kAllDone;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) return wrong("ein Befehl fehlt: check, plan, run oder undo");
  const QString command = positional.first();

  ctl::Options options;
  options.config = parser.value(config).toStdString();
  options.selection.context = parser.value(context).toStdString();
  for (const QString& name : parser.values(user)) options.selection.users.push_back(name.toStdString());
  options.selection.subtree = parser.isSet(subtree);
  options.selection.tree = parser.value(tree).toStdString();
  options.json = parser.isSet(json);
  options.yes = parser.isSet(yes);
  options.stopOnError = parser.isSet(stopOnError);
  options.report = parser.value(report).toStdString();
  options.journal = parser.value(journal).toStdString();
  options.commandLine = commandLine;
  // hardware_concurrency may return 0, hence the floor of one worker.
  options.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (parser.isSet(jobs)) {
    bool ok = false;
    const int count = parser.value(jobs).toInt(&ok);
    // A non-number, as in "--jobs x", or a number outside 1 to 1024, as in "--jobs 0", is
    // rejected.
    if (!ok || count < 1 || count > 1024) return wrong("--jobs nimmt eine Zahl von 1 bis 1024");
    options.jobs = static_cast<unsigned>(count);
  }

  // Each option is checked against the command it belongs to before any command starts.
  const bool selects = command == "plan" || command == "run";
  if (!selects &&
      (parser.isSet(context) || parser.isSet(user) || parser.isSet(subtree) || parser.isSet(tree)))
    return wrong("--context, --user, --subtree und --tree gelten nur für plan und run");
  if (command != "run" && (parser.isSet(stopOnError) || parser.isSet(journal)))
    return wrong("--stop-on-error und --journal gelten nur für run");
  if (command != "run" && command != "undo" && parser.isSet(yes))
    return wrong("--yes gilt nur für run und undo");

  // The handlers are installed only after the command line has been accepted. The zero-initialized
  // action has no flags and an empty mask, so SA_RESTART is not set and an interrupted system call
  // returns EINTR.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (command == "check") {
    if (positional.size() > 1) return wrong("check nimmt kein weiteres Argument");
    return ctl::check(options);
  }
  if (selects) {
    if (positional.size() > 1) return wrong("unerwartetes Argument: " + positional[1].toStdString());
    // Exactly one of the two is required: giving both, or neither, is rejected.
    if (options.selection.context.empty() == options.selection.users.empty())
      return wrong(command.toStdString() + " braucht entweder --context NAME oder --user NAME");
    // run without --yes is refused before any configuration or directory is touched.
    if (command == "run" && !options.yes)
      return wrong(
          "run ändert Eigentümer erst mit --yes: damit stimmen Sie den Bedingungen zu, die das Fenster "
          "vor jedem Lauf zeigt (siehe README), und bestätigen den Lauf. halvornctl plan zeigt vorher, was "
          "sich ändern würde.");
    return ctl::planOrRun(options, command == "run");
  }
  if (command == "undo") {
    if (positional.size() != 2)
      return wrong("undo braucht das Journal eines Laufs: halvornctl undo JOURNAL [--yes]");
    // undo takes exactly one journal; without --yes it still runs, and the help text says it then
    // only counts.
    return ctl::undo(options, positional[1].toStdString());
  }
  return wrong("unbekannter Befehl '" + command.toStdString() + "' (check, plan, run, undo)");
}

}  // namespace

int main(int argc, char** argv) {
  // A failure nobody foresaw still ends with a message and a code that does not claim
  // success; some owners may have changed by then.
  try {
    return runCommand(argc, argv);
  } catch (const std::exception& error) {
    ctl::log(ctl::Priority::Error, std::string("halvornctl: ") + error.what());
  } catch (...) {
    ctl::log(ctl::Priority::Error, "halvornctl: unerwarteter Fehler");
  }
  // This is reached only after an exception and returns kSomeFailed.
  return ctl::kSomeFailed;
}
