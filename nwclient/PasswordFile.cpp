/*
 * Loads a bind secret into a buffer owned by the object and wipes it on every failure after
 * allocation and in the destructor. The checks run on the opened descriptor's status, so they
 * apply to the very file that is read. credentials hands out a berval pointing into the buffer,
 * valid only while the object lives.
 */
#include "nwclient/PasswordFile.h"

#include "nwclient/SystemText.h"
#include "nwclient/UniqueFd.h"
#include "nwclient/automation/ControlError.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nwclient {
namespace {

// More than any password; a larger file is not a password file.
constexpr std::size_t kLargest = 64 * 1024;

}  // namespace

PasswordFile::PasswordFile(const std::string& file, const std::string& server) {
  const std::string where = "LDAP-Server " + server + ": die Passwortdatei " + file;
  // O_NONBLOCK keeps the open of a pipe from waiting before the type check rejects it.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) throw ControlError(where + " kann nicht geöffnet werden (" + systemErrorText(errno) + ").");
  struct stat status {};
  if (fstat(fd.get(), &status) != 0)
    throw ControlError(where + " kann nicht gelesen werden (" + systemErrorText(errno) + ").");
  if (!S_ISREG(status.st_mode)) throw ControlError(where + " ist keine gewöhnliche Datei.");
  // The owner must be root or the effective uid of this process.
  if (status.st_uid != 0 && status.st_uid != geteuid())
    throw ControlError(where + " gehört dem Konto " + std::to_string(status.st_uid) +
                       "; sie muss root oder dem Konto gehören, unter dem Halvorn läuft (chown).");
  // Any group or other bit fails: mode 0640 is refused and shown as "0640".
  if (status.st_mode & (S_IRWXG | S_IRWXO)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw ControlError(where + " darf nur für ihren Eigentümer lesbar sein, hat aber den Modus " + mode +
                       " (chmod 600 " + file + ").");
  }
  // One byte beyond the limit lets a larger file be told apart from one of exactly kLargest bytes.
  secret_.resize(kLargest + 1);
  std::size_t size = 0;
  // Reads until end of file, taking short reads and retrying after EINTR.
  for (;;) {
    const ssize_t got = ::read(fd.get(), secret_.data() + size, secret_.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      // Part of the secret may already be in the buffer, so it is wiped before throwing.
      explicit_bzero(secret_.data(), secret_.size());
      throw ControlError(where + " kann nicht gelesen werden (" + systemErrorText(error) + ").");
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size > kLargest) {
      explicit_bzero(secret_.data(), secret_.size());
      throw ControlError(where + " ist zu groß für eine Passwortdatei.");
    }
  }
  while (size > 0 && (secret_[size - 1] == '\n' || secret_[size - 1] == '\r')) --size;
  // All trailing CR and LF bytes are dropped: "pw\r\n" gives size 2; an empty file gives 0.
  size_ = size;
}

PasswordFile::~PasswordFile() { explicit_bzero(secret_.data(), secret_.size()); }

}  // namespace nwclient
