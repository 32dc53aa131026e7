#include "ctl/OwnerPass.h"

#include "nwclient/FolderCursor.h"
#include "nwclient/SystemText.h"
#include "nwclient/Text.h"
#include "nwclient/Volume.h"
#include "nwclient/automation/ControlError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

namespace ctl {
namespace {

constexpr std::size_t kErrorsKept = 20;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The local path of a file: its home's volume folder, the folder below it, the name.
std::string localPath(const User& user, const std::string& below, const std::string& name) {
  std::string text = user.volume->localPathBelow(below);
  if (!name.empty()) text += '/' + name;
  return text;
}

}  // namespace

OwnerPass::OwnerPass(const std::vector<User>& users, std::vector<HomeTally>& tallies, PassOptions options,
                     ChangeHook hook, std::atomic<bool>& stop)
    : users_(users), tallies_(tallies), options_(options), hook_(std::move(hook)), stop_(stop) {}

std::string OwnerPass::current() const {
  std::lock_guard<std::mutex> lock(currentMutex_);
  return current_;
}

void OwnerPass::run() {
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (users_[i].skip != Skip::None) continue;
    tallies_[i].pending = 1;
    shared_.push_back(Folder{i, users_[i].below});
  }
  // The first homes of the list are taken first.
  std::reverse(shared_.begin(), shared_.end());
  if (shared_.empty()) return;
  workers_ = std::max(1u, options_.jobs);
  // A failure that is not one file's (the journal cannot be written) stops every worker
  // and is raised once all have stopped.
  auto guarded = [this] {
    try {
      work();
    } catch (const std::exception& error) {
      abandon(error.what());
    } catch (...) {
      abandon("unerwarteter Fehler im Eigentümerlauf");
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned i = 1; i < workers_; ++i) threads.emplace_back(guarded);
  } catch (...) {
    // Fewer workers than asked for still get through the work.
    std::lock_guard<std::mutex> lock(mutex_);
    workers_ = static_cast<unsigned>(threads.size()) + 1;
  }
  guarded();
  for (std::thread& thread : threads) thread.join();
  if (!failure_.empty()) throw nwclient::ControlError(failure_);
}

void OwnerPass::abandon(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_.empty()) failure_ = why;
  stop_ = true;
  wake_.notify_all();
}

void OwnerPass::work() {
  Cursors cursors;
  std::vector<Folder> stack;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      wake_.notify_all();
      wake_.wait(lock, [this] { return !shared_.empty() || idle_ == workers_ || stop_; });
      if (shared_.empty()) return;  // every worker idle and nothing left, or stopped
      --idle_;
      stack.push_back(std::move(shared_.back()));
      shared_.pop_back();
    }
    while (!stack.empty()) {
      Folder folder = std::move(stack.back());
      stack.pop_back();
      walk(std::move(folder), stack, cursors);
      // An idle worker gets the shallowest folder waiting here: the largest piece of work.
      if (stack.size() > 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_ > 0 && shared_.empty()) {
          shared_.push_back(std::move(stack.front()));
          stack.erase(stack.begin());
          wake_.notify_one();
        }
      }
    }
  }
}

void OwnerPass::walk(Folder folder, std::vector<Folder>& stack, Cursors& cursors) {
  const std::size_t home = folder.home;
  const User& user = users_[home];
  HomeTally& tally = tallies_[home];
  struct Finish {
    OwnerPass* pass;
    std::size_t home;
    ~Finish() { pass->finished(home); }
  } finish{this, home};
  if (stop_) return;
  {
    std::lock_guard<std::mutex> lock(currentMutex_);
    current_ = user.local;
  }
  // One cursor per volume and worker: a volume's folders are reached from the last one.
  std::unique_ptr<nwclient::FolderCursor>& cursor = cursors[user.volume];
  if (!cursor) cursor = std::make_unique<nwclient::FolderCursor>(*user.volume);
  int error = 0;
  const std::shared_ptr<const nwclient::OpenFolder> open = cursor->moveTo(folder.below, error);
  if (!open) {
    if (error != ENOENT) fail(home, localPath(user, folder.below, ""), error);
    return;  // gone since its folder was listed
  }
  if (open->mountId != user.mountId) {
    ++tally.leftAlone;  // another file system mounted here: not the user's
    return;
  }
  nwclient::UniqueFd listing(openat(open->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::unique_ptr<DIR, DirCloser> entries(listing ? fdopendir(listing.get()) : nullptr);
  if (!entries) {
    fail(home, localPath(user, folder.below, ""), errno);
    return;
  }
  (void)listing.release();
  const std::string prefix =
      folder.below.empty() || folder.below.back() == '\\' ? folder.below : folder.below + '\\';
  bool expectChange = false;
  while (dirent* entry = readdir(entries.get())) {
    if (stop_) return;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      nwclient::FileFacts facts;
      if (!nwclient::readFacts(open->fd.get(), entry->d_name, facts)) {
        if (errno != ENOENT) fail(home, localPath(user, folder.below, name), errno);
        continue;
      }
      if (S_ISDIR(facts.mode)) {
        if (facts.mountId != open->mountId) {
          ++tally.leftAlone;
          continue;
        }
        ++tally.pending;
        stack.push_back(Folder{home, prefix + nwclient::mapBackslashes(name)});
        continue;
      }
    }
    ++filesSeen_;
    // Where the files met last changed, the next one likely changes too: it is then looked
    // at only through its own descriptor, which the change needs anyway.
    std::optional<nwclient::FileFacts> known;
    if (!expectChange || options_.dryRun) {
      nwclient::FileFacts facts;
      if (nwclient::readFacts(open->fd.get(), entry->d_name, facts))
        known = facts;
      else if (errno == ENOENT)
        continue;
      else {
        fail(home, localPath(user, folder.below, name), errno);
        continue;
      }
    }
    const nwclient::ChangeResult result = nwclient::setOwner(
        *open, name, user.target, known, options_.dryRun, [&](const nwclient::ChangeResult& decided) {
          if (hook_) hook_(user, localPath(user, folder.below, name), decided);
        });
    expectChange = result.decision == nwclient::FileDecision::Change;
    switch (result.outcome) {
      case nwclient::ChangeOutcome::Changed:
        ++tally.changed;
        tally.bytesChanged += result.before.size;
        break;
      case nwclient::ChangeOutcome::Left:
        if (result.decision == nwclient::FileDecision::AlreadyOwned)
          ++tally.unchanged;
        else
          ++tally.leftAlone;
        break;
      case nwclient::ChangeOutcome::Vanished:
        break;
      case nwclient::ChangeOutcome::Failed:
        fail(home, localPath(user, folder.below, name), result.error);
        break;
    }
  }
}

void OwnerPass::finished(std::size_t home) {
  if (--tallies_[home].pending == 0) {
    tallies_[home].done = true;
    ++homesDone_;
  }
}

void OwnerPass::fail(std::size_t home, const std::string& local, int error) {
  HomeTally& tally = tallies_[home];
  ++tally.failed;
  {
    std::lock_guard<std::mutex> lock(tally.mutex);
    if (tally.errors.size() < kErrorsKept) tally.errors.emplace_back(local, nwclient::systemErrorText(error));
  }
  if (options_.stopOnError) {
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
}

}  // namespace ctl
