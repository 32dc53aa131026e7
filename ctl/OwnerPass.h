#pragma once

#include "ctl/Users.h"
#include "nwclient/FolderCursor.h"
#include "nwclient/OwnerChange.h"
#include "nwclient/Volume.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ctl {

// What the pass did, or would do, in one home.
struct HomeTally {
  std::atomic<std::uint64_t> changed{0};  // files given (or to be given) to the user
  std::atomic<std::uint64_t> bytesChanged{0};
  std::atomic<std::uint64_t> unchanged{0};  // already the user's
  std::atomic<std::uint64_t> leftAlone{0};  // kept by a rule (shared, other mount, special)
  std::atomic<std::uint64_t> failed{0};
  std::atomic<int> pending{0};  // folders still to walk
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> errors;  // local path, why (the first few)
};

struct PassOptions {
  unsigned jobs = 1;
  bool dryRun = true;
  bool stopOnError = false;
};

// Told right before a file changes owner, from any worker: its home, its local path and
// what the decision saw.
using ChangeHook =
    std::function<void(const User& user, const std::string& local, const nwclient::ChangeResult&)>;

// Walks the homes of the users that are not skipped, with `jobs` workers sharing the work
// between homes and inside a large one, and gives each file to its user where the owner
// rules allow (or only counts, for a dry run). Folders are reached from the one walked
// before as the window's walk does (FolderCursor); nothing beyond a link or on another
// mount is entered. `stop` ends the pass after the files in hand.
class OwnerPass {
 public:
  OwnerPass(const std::vector<User>& users, std::vector<HomeTally>& tallies, PassOptions options,
            ChangeHook hook, std::atomic<bool>& stop);
  void run();

  std::uint64_t filesSeen() const { return filesSeen_; }
  std::size_t homesDone() const { return homesDone_; }
  // The local path of a home being walked now (for the progress line).
  std::string current() const;

 private:
  struct Folder {
    std::size_t home;
    std::string below;  // the folder's path below its volume
  };
  void work();
  using Cursors = std::map<const nwclient::Volume*, std::unique_ptr<nwclient::FolderCursor>>;
  void walk(Folder folder, std::vector<Folder>& stack, Cursors& cursors);
  void finished(std::size_t home);
  void fail(std::size_t home, const std::string& local, int error);
  void abandon(const std::string& why);

  const std::vector<User>& users_;
  std::vector<HomeTally>& tallies_;
  PassOptions options_;
  ChangeHook hook_;
  std::atomic<bool>& stop_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Folder> shared_;  // folders any worker may take
  std::string failure_;         // what stopped the pass, if anything did
  unsigned idle_ = 0;
  unsigned workers_ = 0;
  std::atomic<std::uint64_t> filesSeen_{0};
  std::atomic<std::size_t> homesDone_{0};
  mutable std::mutex currentMutex_;
  std::string current_;
};

}  // namespace ctl
