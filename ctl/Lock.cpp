#include "ctl/Lock.h"

#include "nwclient/SystemText.h"
#include "nwclient/automation/ControlError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace ctl {
namespace {

// The folder for the locks: our own, so that no other account can hold a lock in our place
// or plant a file where we create one. /run/lock itself is writable by everyone.
std::string lockDirectory() {
  const char* chosen = std::getenv("HALVORN_LOCK_DIR");
  const std::string dir = chosen && *chosen ? chosen : "/run/lock/halvorn";
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw nwclient::ControlError("Der Ordner für Sperren " + dir +
                                 " kann nicht angelegt werden: " + nwclient::systemErrorText(errno));
  struct stat status {};
  if (::lstat(dir.c_str(), &status) != 0)
    throw nwclient::ControlError("Der Ordner für Sperren " + dir + ": " + nwclient::systemErrorText(errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)))
    throw nwclient::ControlError("Der Ordner für Sperren " + dir +
                                 " ist kein Ordner, der allein diesem Konto gehört und nur von ihm "
                                 "beschrieben werden kann.");
  return dir;
}

// A file name for the folder: readable, and told apart from others by a hash of the path.
std::string lockName(const std::string& folder) {
  std::uint64_t hash = 1469598103934665603ull;
  std::string readable;
  for (char c : folder) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    readable += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  if (readable.size() > 80) readable = readable.substr(readable.size() - 80);
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(hash));
  return "halvorn" + readable + "-" + suffix + ".lock";
}

}  // namespace

VolumeLocks::VolumeLocks(const std::vector<std::pair<std::string, std::string>>& volumes,
                         const std::string& holder) {
  // Always in the same order, so that two runs never wait on each other crosswise.
  std::vector<std::pair<std::string, std::string>> sorted;
  for (const auto& [name, folder] : volumes) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    sorted.emplace_back(error ? folder : canonical.string(), name);
  }
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const std::string directory = sorted.empty() ? std::string() : lockDirectory();
  for (const auto& [folder, name] : sorted) {
    const std::string file = directory + "/" + lockName(folder);
    nwclient::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
      throw nwclient::ControlError("Die Sperre " + file + " für das Volume " + name +
                                   " kann nicht angelegt werden: " + nwclient::systemErrorText(errno));
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      std::string other(512, '\0');
      const ssize_t size = pread(fd.get(), other.data(), other.size(), 0);
      other.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
      while (!other.empty() && (other.back() == '\n' || other.back() == '\0')) other.pop_back();
      throw nwclient::ControlError("Das Volume " + name + " (" + folder +
                                   ") wird gerade von einem anderen Lauf bearbeitet: " +
                                   (other.empty() ? std::string("unbekannt") : other) + ". Sperre: " + file);
    }
    if (ftruncate(fd.get(), 0) == 0) {
      const std::string text = holder + "\n";
      if (pwrite(fd.get(), text.data(), text.size(), 0) < 0) {
        // The lock holds all the same; the description is a courtesy.
      }
    }
    held_.push_back(std::move(fd));
  }
}

}  // namespace ctl
