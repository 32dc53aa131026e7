/*
 * Runs a throwaway slapd inside a QTemporaryDir. The constructor picks two free ports and a random
 * admin password, makes two CAs and a server certificate with openssl, and splits the LDIF into
 * one part per top-level suffix. It then writes slapd.conf with one mdb database per suffix, loads
 * each part with slapadd, and starts the server. start waits until the plain LDAP port accepts
 * connections, and the destructor calls stop. Every path handed out lies in the temp folder.
 */
#include "tests/support/Slapd.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <map>
#include <stdexcept>

namespace {

// Runs a program to completion in the given folder. It throws with the program's output when the
// run takes over 60 s, crashes or exits non-zero.
void run(const QString& program, const QStringList& arguments, const QString& where) {
  QProcess process;
  process.setWorkingDirectory(where);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // MergedChannels routes stderr into readAll, so the exception carries the error text.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    throw std::runtime_error(
        (program + " " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAll()))
            .toStdString());
}

void write(const std::string& path, const QString& text) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path);
  file.write(text.toUtf8());
}

}  // namespace

// Port 0 lets the system choose one. The server closes on return, so the port is only likely to
// stay free until slapd binds it; if listen fails, serverPort gives 0.
int Slapd::freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

std::string Slapd::path(const std::string& name) const { return (dir_.path() + "/").toStdString() + name; }
std::string Slapd::url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
std::string Slapd::tlsUrl() const { return "ldaps://127.0.0.1:" + std::to_string(tlsPort_); }
std::string Slapd::socketUrl() const {
  // ldapi URLs carry the socket path in the host part, so it is percent-encoded, with '/' becoming
  // %2F.
  return "ldapi://" + QUrl::toPercentEncoding(QString::fromStdString(path("ldapi"))).toStdString();
}
std::string Slapd::caFile() const { return path("ca.pem"); }
std::string Slapd::otherCaFile() const { return path("other-ca.pem"); }
std::string Slapd::passwordFile() const { return path("admin.pw"); }

Slapd::Slapd(const std::vector<std::string>& ldifFiles, Options options) {
  if (!dir_.isValid()) throw std::runtime_error("no temp folder");
  port_ = freePort();
  tlsPort_ = freePort();
  // A random 64-bit suffix gives each instance its own password.
  password_ = "pw-" + std::to_string(QRandomGenerator::global()->generate64());
  // The certificates must exist before the configuration, which names their files.
  makeCertificates();
  std::vector<std::string> suffixes;
  load(ldifFiles, suffixes);
  write(passwordFile(), QString::fromStdString(password_));
  // Like slapd.conf, which holds rootpw, the password file is made owner-only.
  chmod(passwordFile().c_str(), 0600);
  writeConfiguration(suffixes, options);
  for (const std::string& suffix : suffixes) {
    // load wrote each part under its suffix's name, for example part-o=Org.ldif.
    const QString part = QString::fromStdString(path("part-" + suffix + ".ldif"));
    run("slapadd",
        {"-q", "-s", "-f", QString::fromStdString(path("slapd.conf")), "-b", QString::fromStdString(suffix),
         "-l", part},
        dir_.path());
  }
  // slapadd fills the databases offline, before the server starts.
  start();
}

Slapd::~Slapd() { stop(); }

void Slapd::makeCertificates() {
  const QString where = dir_.path();
  write(path("san.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  // other-ca is made the same way but signs nothing.
  for (const char* ca : {"ca", "other-ca"})
    run("openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", QString(ca) + ".key", "-out",
         QString(ca) + ".pem", "-days", "2", "-subj", QString("/CN=Halvorn test ") + ca},
        where);
  run("openssl",
      {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
       "/CN=127.0.0.1"},
      where);
  // The server key is signed by ca. -CAcreateserial creates the serial file that the first signing
  // needs.
  run("openssl",
      {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
       "server.pem", "-days", "2", "-extfile", "san.ext"},
      where);
}

// Splits the LDIF by the top entry each record lies under: one database per top entry.
void Slapd::load(const std::vector<std::string>& ldifFiles, std::vector<std::string>& suffixes) {
  std::map<std::string, QString> parts;
  for (const std::string& file : ldifFiles) {
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file);
    // Records split at blank lines, including lines holding only whitespace.
    const QStringList records = QString::fromUtf8(in.readAll()).split(QRegularExpression("\\n\\s*\\n"));
    for (const QString& record : records) {
      const QRegularExpressionMatch dn =
          QRegularExpression("^dn: (.*)$", QRegularExpression::MultilineOption).match(record);
      if (!dn.hasMatch()) continue;
      // The suffix is the last comma-separated part of the dn, so "cn=jdoe,ou=Staff,o=Org" gives
      // "o=Org".
      const std::string top = dn.captured(1).section(',', -1).trimmed().toStdString();
      // suffixes keeps first-seen order, while parts is a sorted map. The order of suffixes drives
      // slapadd and the admin DN.
      if (!parts.count(top)) suffixes.push_back(top);
      parts[top] += record.trimmed() + "\n\n";
    }
  }
  for (const auto& [suffix, text] : parts) write(path("part-" + suffix + ".ldif"), text);
  // The admin DN uses the first suffix met in the input, for example cn=admin,o=Org.
  adminDn_ = "cn=admin," + suffixes.front();
}

void Slapd::writeConfiguration(const std::vector<std::string>& suffixes, const Options& options) {
  QString conf;
  QTextStream out(&conf);
  for (const char* schema : {"core", "cosine", "inetorgperson", "nis"})
    out << "include /etc/ldap/schema/" << schema << ".schema\n";
  out << "include " << HALVORN_FIXTURES << "/halvorn.schema\n";
  out << "pidfile " << dir_.path() << "/slapd.pid\n";
  out << "argsfile " << dir_.path() << "/slapd.args\n";
  out << "modulepath /usr/lib/ldap\nmoduleload back_mdb\n";
  // For example, sizeLimit 100 with pagedUnlimited writes size.soft=100 size.hard=100
  // size.prtotal=unlimited. Paged searches may then pass 100 while plain ones stop there.
  if (options.sizeLimit > 0)
    out << "sizelimit size.soft=" << options.sizeLimit << " size.hard=" << options.sizeLimit
        << " size.prtotal="
        << (options.pagedUnlimited ? QString("unlimited") : QString::number(options.sizeLimit)) << "\n";
  else
    out << "sizelimit unlimited\n";  // slapd's own default would cut at 500
  out << "TLSCACertificateFile " << dir_.path() << "/ca.pem\n";
  out << "TLSCertificateFile " << dir_.path() << "/server.pem\n";
  out << "TLSCertificateKeyFile " << dir_.path() << "/server.key\n";
  for (const std::string& suffix : suffixes) {
    const QString db = dir_.path() + "/db-" + QString::fromStdString(suffix);
    QDir().mkpath(db);
    // Each suffix gets its own mdb directory, created just before. Each database has a rootdn
    // under its suffix, the shared password, and read access for everyone.
    out << "database mdb\nmaxsize 104857600\nsuffix \"" << QString::fromStdString(suffix) << "\"\n";
    out << "rootdn \"cn=admin," << QString::fromStdString(suffix) << "\"\n";
    out << "rootpw " << QString::fromStdString(password_) << "\n";
    out << "directory " << db << "\n";
    out << "access to * by * read\n";
  }
  write(path("slapd.conf"), conf);
  chmod(path("slapd.conf").c_str(), 0600);
}

bool Slapd::listening() const {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
  // Only the plain port is probed. A connection within 200 ms counts as listening.
  return socket.waitForConnected(200);
}

void Slapd::start() {
  process_ = std::make_unique<QProcess>();
  // slapd's stderr goes to the test's own stderr, so readAll in the start error sees stdout only.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString urls = QString::fromStdString(url() + "/ " + tlsUrl() + "/ " + socketUrl());
  process_->start("/usr/sbin/slapd",
                  {"-f", QString::fromStdString(path("slapd.conf")), "-h", urls, "-d", "0"});
  QElapsedTimer waited;
  waited.start();
  while (!listening()) {
    // Polls every 50 ms, and gives up after 15 s or as soon as slapd has exited.
    if (process_->state() == QProcess::NotRunning || waited.elapsed() > 15000)
      throw std::runtime_error("slapd does not start: " +
                               QString::fromLocal8Bit(process_->readAll()).toStdString());
    QThread::msleep(50);
  }
}

void Slapd::stop() {
  // Without a running process this does nothing, so the destructor may call stop after a test
  // already did.
  if (!process_) return;
  process_->terminate();
  // slapd first gets a terminate request and 10 s to close its databases; it is killed only when
  // that runs out.
  if (!process_->waitForFinished(10000)) {
    process_->kill();
    process_->waitForFinished(5000);
  }
  process_.reset();
}
