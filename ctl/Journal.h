#pragma once

#include "nwclient/OwnerChange.h"
#include "nwclient/UniqueFd.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace ctl {

// The record of what a run changes, one JSON line per file, written as the run goes (the
// line before the change), so that an interrupted run can be undone: the local path, the
// device and inode, the owner before and the owner given. Appended to; never truncated.
class JournalWriter {
 public:
  // Failures are ControlErrors naming the file.
  explicit JournalWriter(const std::string& file);
  ~JournalWriter();

  void change(const std::string& local, const nwclient::ChangeResult& decided,
              const nwclient::OwnerTarget& target);
  // Writes what is buffered and makes it durable.
  void flush(bool durable = false);

 private:
  void writeOut();

  std::string file_;
  nwclient::UniqueFd fd_;
  std::mutex mutex_;
  std::string buffer_;
  std::chrono::steady_clock::time_point lastWrite_;
};

// One change read back from a journal.
struct JournalChange {
  std::string local;
  dev_t device = 0;
  ino_t inode = 0;
  nwclient::OwnerTarget given;     // what the run set
  nwclient::OwnerTarget previous;  // what it was before
};

// Every change of the journal, in the order written; a line that cannot be read is a
// ControlError naming the file and the line.
std::vector<JournalChange> readJournal(const std::string& file);

}  // namespace ctl
