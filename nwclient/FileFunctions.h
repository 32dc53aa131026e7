#pragma once

#include <cstdint>
#include <string>

namespace nwclient {

// The file functions on UNC paths (\\SERVER\VOLUME\path), over the configured volumes.
// Every path is resolved beneath its volume's folder without following symbolic links:
// a link is an entry without the directory bit, and a path that crosses one is not found.
namespace file_attribute {
inline constexpr std::uint32_t ReadOnly = 1;
inline constexpr std::uint32_t Hidden = 2;
inline constexpr std::uint32_t System = 4;
inline constexpr std::uint32_t VolumeId = 8;
inline constexpr std::uint32_t Directory = 16;
inline constexpr std::uint32_t Archive = 32;
// A folder on which another file system is mounted (a bind mount among them): what lies
// there is not part of the folder's own tree.
inline constexpr std::uint32_t ReparsePoint = 0x400;
inline constexpr std::uint32_t Invalid = 0xFFFFFFFF;
}  // namespace file_attribute

// The attributes of a path in one query, or file_attribute::Invalid when it does not
// exist or cannot be reached.
std::uint32_t GetFileAttributes(const std::string& path);

struct FindData {
  std::string name;  // a "\" of the name comes as U+F05C
  std::uint32_t attributes = 0;
};

// An open enumeration. It holds the directory's names, read when it was started, and no
// file descriptor, so that any number of them can be open at once. Folders are reached
// from the one enumerated before where they can be (a walk's next folder lies next to its
// last), so a deep tree costs the same at every level.
class FileSearch;

// Starts an enumeration of `dir\pattern` ("*" and "*.*" match every name) and yields its
// first entry. Entries whose hidden, system, volume or directory bit is not in the mask are
// left out. Returns null when nothing can be enumerated: no entry, no access, path gone.
FileSearch* FindFirstFile(const std::string& pattern, std::uint32_t attributeMask, FindData& found);
// The next entry in the order the file system returned them; false when there is none.
bool FindNextFile(FileSearch* search, FindData& found);
void FindClose(FileSearch* search);

// How many enumerations are open now; for checking that every one gets closed.
int OpenFileSearches();

}  // namespace nwclient
