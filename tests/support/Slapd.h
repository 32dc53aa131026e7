#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

// A real slapd on free loopback ports, with a fresh database loaded from LDIF files, for
// as long as the object lives. It listens on ldap:// (StartTLS too), ldaps:// and ldapi://
// with a certificate from a test CA made when it starts.
class Slapd {
 public:
  struct Options {
    int sizeLimit = 0;           // 0: none
    bool pagedUnlimited = true;  // whether paged searches may go past the size limit
  };

  explicit Slapd(const std::vector<std::string>& ldifFiles, Options options);
  explicit Slapd(const std::vector<std::string>& ldifFiles) : Slapd(ldifFiles, Options{}) {}
  ~Slapd();

  void stop();
  void start();

  std::string url() const;          // ldap://127.0.0.1:PORT
  std::string tlsUrl() const;       // ldaps://127.0.0.1:PORT
  std::string socketUrl() const;    // ldapi://...
  std::string caFile() const;       // the CA that signed the server's certificate
  std::string otherCaFile() const;  // a CA that did not
  std::string adminDn() const { return adminDn_; }
  // A file holding the admin's password, readable by its owner only.
  std::string passwordFile() const;
  std::string password() const { return password_; }
  std::string path(const std::string& name) const;

  // A free TCP port on the loopback interface.
  static int freePort();

 private:
  void makeCertificates();
  void writeConfiguration(const std::vector<std::string>& suffixes, const Options& options);
  void load(const std::vector<std::string>& ldifFiles, std::vector<std::string>& suffixes);
  bool listening() const;

  QTemporaryDir dir_;
  int port_ = 0;
  int tlsPort_ = 0;
  std::string adminDn_;
  std::string password_;
  std::unique_ptr<QProcess> process_;
};
