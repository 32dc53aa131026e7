/*
 * Gives German wording for errno values and opens or reads a path only when it is a regular file,
 * putting the reason for a refusal into `problem`.
 */
#include "nwclient/SystemText.h"

#include "nwclient/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nwclient {

std::string systemErrorText(int error) {
  // The listed errors get their own wording; any other falls back to strerror's text.
  switch (error) {
    case ENOENT:
      return "nicht vorhanden";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case EISDIR:
      return "ist ein Ordner";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Ordner";
    case EROFS:
      return "nur lesbar eingehängt";
    case ENOSPC:
      return "kein Platz mehr";
    case EIO:
      return "Ein-/Ausgabefehler";
    case ENAMETOOLONG:
      return "der Name ist zu lang";
    case ELOOP:
      return "zu viele symbolische Verknüpfungen";
    default:
      return std::strerror(error);
  }
}

UniqueFd openRegularFile(const std::string& path, std::string& problem) {
  // O_NONBLOCK keeps opening a pipe or device from waiting before it is rejected.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!fd || fstat(fd.get(), &status) != 0) {
    // errno comes from whichever of open and fstat failed.
    problem = systemErrorText(errno);
    return {};
  }
  if (S_ISDIR(status.st_mode)) {
    problem = systemErrorText(EISDIR);
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    problem = "ist keine gewöhnliche Datei";
    return {};
  }
  return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, std::string& problem) {
  const UniqueFd fd = openRegularFile(path, problem);
  struct stat status {};
  if (!fd) return std::nullopt;
  // The status is read again on the same descriptor for the size.
  if (fstat(fd.get(), &status) != 0) {
    problem = systemErrorText(errno);
    return std::nullopt;
  }
  // st_size is only a starting size: a /proc file reporting 0 first grows to 65536 bytes, a file
  // that grew is read on in 65536-byte steps, and the final resize trims the unused rest.
  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) content.resize(content.size() + 65536);
    const ssize_t got = ::read(fd.get(), content.data() + size, content.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = systemErrorText(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  content.resize(size);
  return content;
}

}  // namespace nwclient
