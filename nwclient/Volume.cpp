/*
 * Opens files below a volume's configured folder and turns UNC paths into local paths for
 * messages. open keeps a descriptor for the folder, rejects unusable components and then hands the
 * path to openat2 in pieces. Each piece is resolved beneath the descriptor of the one before it,
 * without following links. describeError turns the errno that open reports into text for messages.
 */
#include "nwclient/Volume.h"

#include "nwclient/FullName.h"
#include "nwclient/SystemText.h"
#include "nwclient/Text.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nwclient {
namespace {

// Paths longer than this are resolved a piece at a time, so depth is never limited by
// PATH_MAX.
constexpr std::size_t kChunk = 3000;

}  // namespace

// O_CLOEXEC is always added to the caller's flags. The result is the new descriptor, or -1 with
// errno from the system call.
int openBeneath(int directory, const std::string& path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = syscall(SYS_openat2, directory, path.c_str(), &how, sizeof how);
    // The kernel asks for a retry when a rename raced the lookup.
    if (fd >= 0 || errno != EAGAIN || attempt == 8) return static_cast<int>(fd);
  }
}

// The folder is opened as an O_PATH descriptor on first use and kept. If that fails, root_ stays
// invalid and the next call tries again.
UniqueFd Volume::open(const std::vector<std::string>& components, int flags, int& error) {
  error = 0;
  if (!root_) {
    root_.reset(::open(config_.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_) {
      error = errno;
      return {};
    }
  }
  // An empty component, or one holding a '/' or a NUL, could not name exactly one step of the
  // path, so it fails with EINVAL before any lookup.
  for (const std::string& component : components) {
    if (component.empty() || component.find('/') != std::string::npos ||
        component.find('\0') != std::string::npos) {
      error = EINVAL;
      return {};
    }
  }
  // Resolve leading pieces as directories, then the rest with the caller's flags.
  UniqueFd here;
  int base = root_.get();
  std::string path;
  for (std::size_t i = 0; i < components.size(); ++i) {
    // When the next component would push the path past kChunk, the path so far is opened as a
    // directory and becomes the new base. With three components of 1000 bytes, the first two are
    // opened and the third is resolved from there. A single component longer than kChunk is still
    // added whole to an empty path.
    if (!path.empty() && path.size() + 1 + components[i].size() > kChunk) {
      UniqueFd next(openBeneath(base, path, O_PATH | O_DIRECTORY));
      if (!next) {
        error = errno;
        return {};
      }
      // The previous intermediate descriptor is closed here, which is harmless because the new one
      // was already opened relative to it.
      here = std::move(next);
      base = here.get();
      path.clear();
    }
    if (!path.empty()) path += '/';
    path += components[i];
  }
  // With no components the path is ".", so the folder itself is opened with the caller's flags.
  UniqueFd result(openBeneath(base, path.empty() ? std::string(".") : path, flags));
  if (!result) error = errno;
  return result;
}

std::string Volume::localPath(std::string_view unc) const { return localPathBelow(UncPath::below(unc)); }

// Trailing slashes are trimmed, but a lone "/" is kept. Pieces are split on both separators, empty
// pieces are skipped and each piece is unmapped: "/srv/vol/" with "home\\jdoe" gives
// "/srv/vol/home/jdoe".
std::string Volume::localPathBelow(std::string_view below) const {
  std::string local = config_.path;
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  std::size_t start = 0;
  // Running to i == size handles the last piece without a separator after it.
  for (std::size_t i = 0; i <= below.size(); ++i) {
    if (i < below.size() && below[i] != '\\' && below[i] != '/') continue;
    if (i > start) local += '/' + unmapBackslashes(below.substr(start, i - start));
    start = i + 1;
  }
  return local;
}

std::string Volume::describePath(std::string_view unc) const {
  return std::string(unc) + " (" + localPath(unc) + ")";
}

// Errors that openat2 reports for paths get the program's own wording; any other errno falls back
// to the general system text.
std::string Volume::describeError(int error) {
  switch (error) {
    case EXDEV:
      return "der Pfad führt aus dem Volume hinaus";
    case ELOOP:
      return "der Pfad führt über eine symbolische Verknüpfung";
    case ENOENT:
      return "nicht vorhanden";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Verzeichnis";
    case EACCES:
      return "Zugriff verweigert";
    case EINVAL:
      return "ungültiger Name im Pfad";
    default:
      return systemErrorText(error);
  }
}

}  // namespace nwclient
