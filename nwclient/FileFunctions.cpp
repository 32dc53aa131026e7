/*
 * Implements the attribute query and the find-first/next enumeration over UNC paths on the
 * configured volumes of the running client. A path reaches its Volume through
 * Workstation::clientIfStarted. FindFirstFile reads and filters a whole directory into a
 * FileSearch at once, so FindNextFile only steps through a vector, and FindClose deletes it.
 * openForListing keeps one FolderCursor per thread, so the next folder of a walk is reached from
 * the last one opened. A global counter follows how many FileSearch objects are alive.
 */
#include "nwclient/FileFunctions.h"

#include "nwclient/Client.h"
#include "nwclient/FolderCursor.h"
#include "nwclient/FullName.h"
#include "nwclient/Text.h"
#include "nwclient/Workstation.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <vector>

namespace nwclient {

namespace {
// Changed only by FileSearch's constructor and destructor; atomic because searches may live on any
// thread.
std::atomic<int> openSearches{0};
}

class FileSearch {
 public:
  FileSearch() { ++openSearches; }
  ~FileSearch() { --openSearches; }
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  std::vector<FindData> entries;
  std::size_t next = 0;
};

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The volume and the path below it; null when the path names no configured volume.
Volume* locate(const std::string& text, std::vector<std::string>& components) {
  std::optional<UncPath> path = UncPath::parse(text);
  if (!path) return nullptr;
  const std::shared_ptr<Client> client = Workstation::clientIfStarted();
  if (!client) return nullptr;
  components = std::move(path->components);
  // Null when the text is not a UNC path, no client is started, or the client has no such volume.
  return client->volume(path->server, path->volume);
}

// The folder the last enumeration was started in, kept for the next one.
struct WalkPosition {
  std::weak_ptr<Client> client;
  Volume* volume = nullptr;
  std::unique_ptr<FolderCursor> cursor;
};

// A folder to enumerate: opened for reading, reached through the cursor when the path is
// a plain one below the volume.
UniqueFd openForListing(const std::string& folder, std::uint64_t& mountId) {
  const auto names = UncPath::volumeOf(folder);
  if (!names) return {};
  const std::shared_ptr<Client> client = Workstation::clientIfStarted();
  Volume* volume = client ? client->volume(names->first, names->second) : nullptr;
  if (!volume) return {};
  // thread_local gives each thread its own cursor, with no locking. It is rebuilt when the client
  // was replaced or has expired (lock() then differs) or when the volume changes.
  thread_local WalkPosition position;
  if (position.client.lock() != client || position.volume != volume || !position.cursor) {
    position.client = client;
    position.volume = volume;
    position.cursor = std::make_unique<FolderCursor>(*volume);
  }
  int error = 0;
  std::shared_ptr<const OpenFolder> open = position.cursor->moveTo(UncPath::below(folder), error);
  if (!open) {
    // moveTo reports EINVAL only when folderComponents refuses a "." or ".." part; any other error
    // means the folder cannot be listed.
    if (error != EINVAL) return {};
    // "." or "..": resolved from the volume's folder, beneath it.
    const std::optional<UncPath> unc = UncPath::parse(folder);
    if (!unc) return {};
    OpenFolder listing;
    listing.fd = volume->open(unc->components, O_RDONLY | O_DIRECTORY, error);
    // describeFolder supplies the mount id that FindFirstFile compares against to flag mount
    // points.
    if (!listing.fd || !describeFolder(listing)) return {};
    mountId = listing.mountId;
    return std::move(listing.fd);
  }
  mountId = open->mountId;
  // The cursor's descriptor is O_PATH, which cannot be read as a directory. Reopening "." from it
  // gives a readable descriptor for fdopendir without resolving the path again.
  return UniqueFd(openat(open->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::uint32_t attributesOf(const std::string& name, mode_t mode) {
  // Every non-directory gets Archive; no other attribute is derived from the mode.
  std::uint32_t attributes = S_ISDIR(mode) ? file_attribute::Directory : file_attribute::Archive;
  // A leading dot marks a name hidden, except "." and "..".
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= file_attribute::Hidden;
  return attributes;
}

bool matches(const std::string& pattern, const std::string& name) {
  // fnmatch alone would make "*.*" skip names without a dot, such as "Makefile"; both forms are
  // taken to mean every name.
  if (pattern == "*" || pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

bool admitted(std::uint32_t attributes, std::uint32_t mask) {
  constexpr std::uint32_t special =
      file_attribute::Hidden | file_attribute::System | file_attribute::VolumeId | file_attribute::Directory;
  // An entry passes when each special bit it carries is in the mask. A directory (16) is dropped
  // with mask 0 and kept with mask 16; a hidden directory (18) needs both 2 and 16.
  return (attributes & special & ~mask) == 0;
}

}  // namespace

std::uint32_t GetFileAttributes(const std::string& path) {
  std::vector<std::string> components;
  Volume* volume = locate(path, components);
  if (!volume) return file_attribute::Invalid;
  int error = 0;
  // O_NOFOLLOW with O_PATH makes fstat describe a link itself, so a link reports no Directory bit.
  UniqueFd file = volume->open(components, O_PATH | O_NOFOLLOW, error);
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0) return file_attribute::Invalid;
  // The volume's own root has no components, so it gets an empty name and is never Hidden.
  return attributesOf(components.empty() ? std::string() : components.back(), status.st_mode);
}

FileSearch* FindFirstFile(const std::string& pattern, std::uint32_t attributeMask, FindData& found) {
  // Either separator splits the folder from the wildcard; a pattern without one names no folder.
  const std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos) return nullptr;
  const std::string wildcard = pattern.substr(cut + 1);
  std::uint64_t mountId = 0;
  UniqueFd directory = openForListing(pattern.substr(0, cut), mountId);
  if (!directory) return nullptr;
  const int descriptor = directory.get();
  std::unique_ptr<DIR, DirCloser> listing(fdopendir(descriptor));
  if (!listing) return nullptr;
  (void)directory.release();  // the listing owns the descriptor now

  auto search = std::make_unique<FileSearch>();
  while (dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!matches(wildcard, name)) continue;
    mode_t mode = S_IFREG;  // links, devices and the rest are not directories
    bool otherMount = false;
    // Only entries that may be directories are stat'ed. DT_UNKNOWN comes from file systems that do
    // not report a type in readdir.
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      struct statx status {};
      // An entry that can no longer be stat'ed, for example one removed since readdir, is left
      // out.
      if (statx(descriptor, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID,
                &status) != 0)
        continue;
      if (S_ISDIR(status.stx_mode)) {
        mode = S_IFDIR;
        // A directory on another mount than the listed folder is a mount point. ".." is excluded
        // because at the volume's top it may lie on a different mount without being one.
        otherMount = status.stx_mnt_id != mountId && name != "..";
      }
    }
    std::uint32_t attributes = attributesOf(name, mode);
    if (otherMount) attributes |= file_attribute::ReparsePoint;
    if (admitted(attributes, attributeMask))
      search->entries.push_back(FindData{mapBackslashes(name), attributes});
  }
  // No admitted entry gives null just as a failure does, and no FileSearch is left open.
  if (search->entries.empty()) return nullptr;
  found = search->entries.front();
  search->next = 1;
  // Ownership passes to the caller, who must hand the pointer to FindClose.
  return search.release();
}

bool FindNextFile(FileSearch* search, FindData& found) {
  // A null search simply yields no entry.
  if (!search || search->next >= search->entries.size()) return false;
  found = search->entries[search->next++];
  return true;
}

// Deleting a null search is a no-op.
void FindClose(FileSearch* search) { delete search; }

int OpenFileSearches() { return openSearches.load(); }

}  // namespace nwclient
