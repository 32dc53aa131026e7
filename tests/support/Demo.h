#pragma once

#include <QString>
#include <QStringList>

// The demo laid out by demo/layout in a fresh folder (owners "uid" or "xattr"); false when
// the layout failed. Its configuration is FOLDER/client.toml.
bool layOutDemo(const QString& folder, const QString& ownerMode);

// halvorn-operator on Qt's offscreen platform with that client configuration.
struct OperatorRun {
  bool finished = false;
  int exitCode = -1;
  QString out;
  QString err;
};
OperatorRun runOperator(const QString& configuration, const QStringList& arguments, int timeoutMs = 120000);
