#pragma once

#include "nwclient/Client.h"

#include <QTemporaryDir>
#include <memory>
#include <string>

// A client for one test: a configuration written into a temp folder (with the LDIF
// fixtures it names) and installed in the registry for as long as the object lives.
class TestClient {
 public:
  // `toml` may use @DIR@ for the temp folder and @FIXTURES@ for tests/fixtures.
  explicit TestClient(const std::string& toml);
  ~TestClient();

  QString dir() const { return dir_.path(); }
  std::string path(const std::string& relative) const;
  nwclient::Client& client() const { return *client_; }

  // Makes a folder (and its parents) below the temp folder.
  void makeDir(const std::string& relative) const;
  void writeFile(const std::string& relative, const std::string& content = {}) const;

 private:
  QTemporaryDir dir_;
  std::shared_ptr<nwclient::Client> client_;
};

std::string fixture(const std::string& name);
