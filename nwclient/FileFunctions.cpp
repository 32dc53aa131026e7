#include "nwclient/FileFunctions.h"

#include "nwclient/Client.h"
#include "nwclient/FullName.h"
#include "nwclient/Text.h"
#include "nwclient/automation/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <vector>

namespace nwclient {

namespace {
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
  const std::shared_ptr<Client> client = Registry::instance().clientIfStarted();
  if (!client) return nullptr;
  components = std::move(path->components);
  return client->volume(path->server, path->volume);
}

std::uint32_t attributesOf(const std::string& name, mode_t mode) {
  std::uint32_t attributes = S_ISDIR(mode) ? file_attribute::Directory : file_attribute::Archive;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..")
    attributes |= file_attribute::Hidden;
  return attributes;
}

bool matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*" || pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

bool admitted(std::uint32_t attributes, std::uint32_t mask) {
  constexpr std::uint32_t special = file_attribute::Hidden | file_attribute::System |
                                    file_attribute::VolumeId | file_attribute::Directory;
  return (attributes & special & ~mask) == 0;
}

}  // namespace

std::uint32_t GetFileAttributes(const std::string& path) {
  std::vector<std::string> components;
  Volume* volume = locate(path, components);
  if (!volume) return file_attribute::Invalid;
  int error = 0;
  UniqueFd file = volume->open(components, O_PATH | O_NOFOLLOW, error);
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0) return file_attribute::Invalid;
  return attributesOf(components.empty() ? std::string() : components.back(), status.st_mode);
}

FileSearch* FindFirstFile(const std::string& pattern, std::uint32_t attributeMask, FindData& found) {
  const std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos) return nullptr;
  const std::string wildcard = pattern.substr(cut + 1);
  std::vector<std::string> components;
  Volume* volume = locate(pattern.substr(0, cut), components);
  if (!volume) return nullptr;
  int error = 0;
  UniqueFd directory = volume->open(components, O_RDONLY | O_DIRECTORY, error);
  if (!directory) return nullptr;
  const int descriptor = directory.get();
  std::unique_ptr<DIR, DirCloser> listing(fdopendir(descriptor));
  if (!listing) return nullptr;
  (void)directory.release();  // the listing owns the descriptor now

  auto search = std::make_unique<FileSearch>();
  while (dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!matches(wildcard, name)) continue;
    mode_t mode = 0;
    switch (entry->d_type) {
      case DT_DIR: mode = S_IFDIR; break;
      case DT_UNKNOWN: {
        struct stat status {};
        if (fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        mode = status.st_mode;
        break;
      }
      default: mode = S_IFREG; break;  // links, devices and the rest are not directories
    }
    const std::uint32_t attributes = attributesOf(name, mode);
    if (admitted(attributes, attributeMask))
      search->entries.push_back(FindData{mapBackslashes(name), attributes});
  }
  if (search->entries.empty()) return nullptr;
  found = search->entries.front();
  search->next = 1;
  return search.release();
}

bool FindNextFile(FileSearch* search, FindData& found) {
  if (!search || search->next >= search->entries.size()) return false;
  found = search->entries[search->next++];
  return true;
}

void FindClose(FileSearch* search) { delete search; }

int OpenFileSearches() { return openSearches.load(); }

}  // namespace nwclient
