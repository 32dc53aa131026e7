/*
 * Keeps one folder of a volume open and moves it to another folder path. It climbs with ".." to
 * the deepest level it shares with the new path, then opens the remaining components from there.
 * Each climbed level is checked against the device, inode and mount id recorded when it was
 * opened. When the climb or descent fails, the cursor starts over from the volume's folder.
 * levels_ records, for each open depth, where its text ends in the path and which folder it was;
 * text_ and current_ describe the folder open now.
 */
#include "nwclient/FolderCursor.h"

#include "nwclient/Text.h"
#include "nwclient/Volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

namespace nwclient {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool describeFolder(OpenFolder& folder) {
  struct statx status {};
  // AT_EMPTY_PATH stats the descriptor itself, which works on O_PATH descriptors.
  if (statx(folder.fd.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &status) != 0)
    return false;
  folder.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  folder.inode = status.stx_ino;
  folder.mountId = status.stx_mnt_id;
  // True only when root owns the folder and neither group nor others may write to it.
  folder.onlyRootWrites = status.stx_uid == 0 && (status.stx_mode & (S_IWGRP | S_IWOTH)) == 0;
  return true;
}

bool folderComponents(std::string_view path, std::vector<std::string>& components) {
  std::size_t start = 0;
  // The pass at i == size() acts as a closing separator, so the last part is flushed.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    // Empty parts from repeated or trailing separators are skipped: "a\\\\b/" yields ["a", "b"].
    if (i > start) {
      const std::string_view part = path.substr(start, i - start);
      // Dots are refused rather than resolved; callers treat EINVAL as "resolve from the volume".
      if (part == "." || part == "..") return false;
      components.push_back(unmapBackslashes(part));
    }
    start = i + 1;
  }
  return true;
}

void FolderCursor::reset() {
  text_.clear();
  levels_.clear();
  current_.reset();
}

std::shared_ptr<const OpenFolder> FolderCursor::moveTo(std::string_view path, int& error) {
  error = 0;
  // The same text returns the open folder without any system call.
  if (current_ && path == text_) return current_;
  if (current_) {
    // The deepest level this folder shares with the open one: its text is a prefix of the
    // path that ends where a component ends.
    const auto mismatch = std::mismatch(path.begin(), path.end(), text_.begin(), text_.end());
    const std::size_t same = static_cast<std::size_t>(mismatch.first - path.begin());
    std::size_t shared = levels_.size();
    while (shared > 0) {
      const std::size_t end = levels_[shared - 1].end;
      // Opened at "a\b" by openFresh, the cursor has one level ending at 3. For "a\bc", same is 3,
      // but path[3] is 'c', so no level is shared and the folder is opened fresh.
      const bool boundary =
          end == 0 || end == path.size() || isSeparator(path[end]) || isSeparator(path[end - 1]);
      if (end <= same && boundary) break;
      --shared;
    }
    // Levels 0 to shared-1 are kept, and the rest of the path is opened from the last kept level's
    // end. When either step fails, the cursor has been reset and openFresh runs.
    if (shared > 0 && climbTo(shared - 1) && descend(path.substr(levels_.back().end), error)) {
      text_.assign(path);
      return current_;
    }
  }
  // Not reachable from where the cursor stood: from the volume's folder, which also tells
  // why a folder cannot be reached.
  return openFresh(path, error);
}

std::shared_ptr<const OpenFolder> FolderCursor::openFresh(std::string_view path, int& error) {
  // Reset first, so a failure leaves an empty cursor and the next move opens fresh.
  reset();
  std::vector<std::string> components;
  if (!folderComponents(path, components)) {
    error = EINVAL;
    return nullptr;
  }
  auto folder = std::make_shared<OpenFolder>();
  folder->fd = volume_.open(components, O_PATH | O_DIRECTORY, error);
  if (!folder->fd) return nullptr;
  if (!describeFolder(*folder)) {
    error = errno;
    return nullptr;
  }
  text_.assign(path);
  // The whole path is a single level, so a later climb never goes above the folder first opened.
  levels_.push_back(Level{path.size(), folder->device, folder->inode, folder->mountId});
  current_ = std::move(folder);
  return current_;
}

bool FolderCursor::climbTo(std::size_t level) {
  // levels_ is not empty here because current_ exists. Each step opens ".." of the current folder
  // and drops one level.
  while (levels_.size() - 1 > level) {
    auto parent = std::make_shared<OpenFolder>();
    parent->fd.reset(openat(current_->fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    levels_.pop_back();
    const Level& expected = levels_.back();
    // A parent that is no longer the folder recorded there, because something was moved or a mount
    // changed, ends the climb.
    if (!parent->fd || !describeFolder(*parent) || parent->device != expected.device ||
        parent->inode != expected.inode || parent->mountId != expected.mountId) {
      reset();
      return false;
    }
    current_ = std::move(parent);
  }
  text_.resize(levels_.back().end);
  return true;
}

bool FolderCursor::descend(std::string_view rest, int& error) {
  std::vector<std::string> components;
  if (!folderComponents(rest, components)) {
    error = EINVAL;
    reset();
    return false;
  }
  std::size_t end = levels_.back().end;
  std::size_t at = 0;
  for (const std::string& name : components) {
    // Where this component ends in the caller's text.
    while (at < rest.size() && isSeparator(rest[at])) ++at;
    while (at < rest.size() && !isSeparator(rest[at])) ++at;
    auto child = std::make_shared<OpenFolder>();
    child->fd.reset(openBeneath(current_->fd.get(), name, O_PATH | O_DIRECTORY));
    if (!child->fd || !describeFolder(*child)) {
      // errno still holds the error of the open or statx that failed.
      error = errno;
      reset();
      return false;
    }
    levels_.push_back(Level{end + at, child->device, child->inode, child->mountId});
    current_ = std::move(child);
  }
  return true;
}

}  // namespace nwclient
