/*
 * Entry point of the windowed tool. It answers --help and --version without starting Qt and
 * refuses to start without a display. It turns a fatal Qt message into one error line and exit
 * code 1, then shows the main window and runs the event loop.
 */
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "halvorn_version.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Aufruf: halvorn [--help] [--version] [Qt-Optionen]\n"
    "\n"
    "Halvorn trägt jeden Benutzer eines Verzeichniskontexts als Eigentümer aller Dateien in\n"
    "seinem Homedirectory ein. Das Fenster fragt nach dem Kontext und vor jedem Lauf nach\n"
    "Zustimmung und Bestätigung.\n"
    "\n"
    "Die Client-Konfiguration steht in $NWCLIENT_CONFIG, sonst in\n"
    "$XDG_CONFIG_HOME/nwclient/client.toml (~/.config/nwclient/client.toml).\n"
    "Für Läufe ohne Fenster (cron, systemd, Ansible) gibt es halvornctl.\n";

// True when any of the three variables is set and not empty, so an explicitly named Qt platform
// also counts as a display.
bool hasDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(variable); value && *value) return true;
  return false;
}

// A platform that cannot start is not a crash of the program: it says what is missing and
// ends, without a core.
QtMessageHandler defaultHandler = nullptr;
void endOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (defaultHandler) defaultHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "halvorn: das Fenster kann nicht geöffnet werden: %s\n", qPrintable(message));
  // _Exit ends the process at once, with no atexit handlers or static destructors run, instead of
  // the abort Qt performs after a fatal message.
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Options are scanned before the display check, so help and version work on a headless machine.
  // The first match wins, and all other arguments go on to the application object.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("halvorn %s\n", HALVORN_VERSION);
      return 0;
    }
  }
  if (!hasDisplay()) {
    std::fputs(
        "halvorn: kein Bildschirm: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt. Starten Sie Halvorn in "
        "einer Desktop-Sitzung, über 'ssh -X' oder unter xvfb-run; ohne Fenster arbeitet halvornctl.\n",
        stderr);
    return 1;
  }
  // Installed before the application object exists, so platform start-up failures reach
  // endOnFatal; the previous handler still gets every other message.
  defaultHandler = qInstallMessageHandler(endOnFatal);
  framework::Application application(argc, argv);
  TForm1 Form1;
  Form1.show();
  return application.exec();
}
