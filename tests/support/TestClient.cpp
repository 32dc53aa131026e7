#include "tests/support/TestClient.h"

#include "nwclient/Workstation.h"
#include "nwclient/automation/Registry.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

std::string fixture(const std::string& name) { return std::string(HALVORN_FIXTURES) + "/" + name; }

TestClient::TestClient(const std::string& toml) {
  if (!dir_.isValid()) throw std::runtime_error("no temp folder");
  QString text = QString::fromStdString(toml);
  text.replace("@DIR@", dir_.path());
  text.replace("@FIXTURES@", QString::fromUtf8(HALVORN_FIXTURES));
  const std::string file = path("client.toml");
  writeFile("client.toml", text.toStdString());
  // The volumes' folders in the temp folder exist before the configuration is read.
  for (const nwclient::VolumeConfig& volume :
       nwclient::Configuration::parse(text.toStdString(), file).volumes)
    if (QString::fromStdString(volume.path).startsWith(dir_.path()))
      QDir().mkpath(QString::fromStdString(volume.path));
  client_ = std::make_shared<nwclient::Client>(nwclient::Configuration::load(file));
  nwclient::Workstation::setClient(client_);
}

TestClient::~TestClient() { nwclient::Workstation::setClient(nullptr); }

std::string TestClient::path(const std::string& relative) const {
  return (dir_.path() + "/" + QString::fromStdString(relative)).toStdString();
}

void TestClient::makeDir(const std::string& relative) const {
  QDir().mkpath(QString::fromStdString(path(relative)));
}

void TestClient::writeFile(const std::string& relative, const std::string& content) const {
  const QString name = QString::fromStdString(path(relative));
  QDir().mkpath(QFileInfo(name).path());
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + name.toStdString());
  file.write(content.data(), static_cast<qint64>(content.size()));
}
