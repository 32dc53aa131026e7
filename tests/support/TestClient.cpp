/*
 * Sets up a client for one test inside a QTemporaryDir. The constructor replaces @DIR@ and
 * @FIXTURES@ in the TOML text, writes it as client.toml and creates the volumes' folders inside
 * the temp folder. It then loads the file and installs the client in Workstation, and the
 * destructor clears it again. path, makeDir and writeFile resolve names below the temp folder as
 * byte strings.
 */
#include "tests/support/TestClient.h"

#include "nwclient/Workstation.h"
#include "nwclient/automation/Registry.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <fstream>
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
  // The client stays installed globally until the destructor passes nullptr.
  nwclient::Workstation::setClient(client_);
}

TestClient::~TestClient() { nwclient::Workstation::setClient(nullptr); }

// Paths stay bytes: tests name files that are not UTF-8, and a trip through QString would
// replace those bytes.
std::string TestClient::path(const std::string& relative) const {
  return QFile::encodeName(dir_.path()).toStdString() + "/" + relative;
}

void TestClient::makeDir(const std::string& relative) const {
  std::filesystem::create_directories(path(relative));
}

void TestClient::writeFile(const std::string& relative, const std::string& content) const {
  const std::filesystem::path name(path(relative));
  // Missing parent folders are created first, so nested names such as "fs1/a/b.txt" work.
  std::filesystem::create_directories(name.parent_path());
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + name.string());
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checking flush catches write errors that would otherwise surface only when the stream closes.
  if (!file.flush()) throw std::runtime_error("cannot write " + name.string());
}
