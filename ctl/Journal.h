#pragma once

#include "nwclient/OwnerChange.h"
#include "nwclient/UniqueFd.h"

#include <string>
#include <vector>

namespace ctl {

// The record of what a run changes, one JSON line per file, written as the run goes (the
// line reaches the file before the change is made), so that an interrupted or killed run
// can be undone: the local path, the device and inode, the owner before and the owner
// given. Appended to; never truncated.
class JournalWriter {
 public:
  // Failures are ControlErrors naming the file; a line that could not be written stops the
  // change it was for.
  explicit JournalWriter(const std::string& file);

  // Safe from several workers at once: each line is one append.
  void change(const std::string& local, const nwclient::ChangeResult& decided,
              const nwclient::OwnerTarget& target);
  // Makes what was written durable.
  void sync();

 private:
  std::string file_;
  nwclient::UniqueFd fd_;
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
