/*
 * Builds, reads, removes and walks folder chains too deep for one path by always moving one level
 * at a time with openat on the folder above, so no call is given a path longer than "d/d".
 * walkWithFewDescriptors runs the form's home-directory processing under a lowered open-file limit
 * and then restores the old limit.
 */
#include "tests/support/DeepChain.h"

#include "app/Halvorn_U.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

void makeDeepChain(const std::string& top, int depth, bool filePerLevel) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level) {
    // Only the file's existence matters, so its descriptor is closed at once.
    if (filePerLevel) close(openat(fd, "f", O_CREAT | O_WRONLY, 0644));
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    // Closing the level above before stepping down keeps a single folder descriptor open, however
    // deep the chain.
    close(fd);
    fd = next;
  }
  close(openat(fd, "bottom", O_CREAT | O_WRONLY, 0644));
  close(fd);
}

std::string ownerAttributeInChain(const std::string& top, int level, const char* name) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < level; ++i) {
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  char value[512];
  const int file = openat(fd, name, O_RDONLY);
  const ssize_t size = fgetxattr(file, "user.nwclient.owner", value, sizeof value);
  close(file);
  close(fd);
  // A failed read gives size -1, which yields "" instead of a negative length.
  return std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0);
}

void removeDeepChain(const std::string& top) {
  const int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  // Each round moves the grandchild "d/d" up as "next", deletes the emptied "d" with its "f", and
  // renames "next" to "d". The chain loses one level from the top until "d" holds no "d".
  while (renameat(fd, "d/d", fd, "next") == 0) {
    unlinkat(fd, "d/f", 0);
    unlinkat(fd, "d", AT_REMOVEDIR);
    renameat(fd, "next", fd, "d");
  }
  unlinkat(fd, "d/f", 0);
  unlinkat(fd, "d/bottom", 0);
  unlinkat(fd, "d", AT_REMOVEDIR);
  close(fd);
}

void walkWithFewDescriptors(const std::string& home, const std::string& user, unsigned descriptors) {
  rlimit before{};
  getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = descriptors;
  setrlimit(RLIMIT_NOFILE, &low);
  {
    TForm1 form;
    form.FCurrentUser = user;
    form.ProcessHomeDirectory(home);
  }
  setrlimit(RLIMIT_NOFILE, &before);
}
