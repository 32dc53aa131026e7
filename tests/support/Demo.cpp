/*
 * Runs the demo layout script and halvorn-operator as child processes, at paths fixed at build
 * time by HALVORN_SOURCE and HALVORN_OPERATOR.
 */
#include "tests/support/Demo.h"

#include <QProcess>

bool layOutDemo(const QString& folder, const QString& ownerMode) {
  return QProcess::execute("bash", {QString(HALVORN_SOURCE) + "/demo/layout", folder, ownerMode}) == 0;
}

OperatorRun runOperator(const QString& configuration, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The operator takes its configuration from NWCLIENT_CONFIG. The offscreen platform lets it run
  // without a display.
  environment.insert("NWCLIENT_CONFIG", configuration);
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.start(HALVORN_OPERATOR, arguments);
  OperatorRun run;
  // On timeout, finished stays false and the other fields hold whatever the process had produced
  // by then.
  run.finished = process.waitForFinished(timeoutMs);
  run.exitCode = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}
