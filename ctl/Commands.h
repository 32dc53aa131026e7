#pragma once

#include "ctl/Users.h"

#include <atomic>
#include <string>
#include <vector>

namespace ctl {

// Exit codes, as --help and README give them.
inline constexpr int kAllDone = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kWrongCommandLine = 2;
inline constexpr int kConfigurationOrDirectory = 3;
inline constexpr int kInterrupted = 130;

struct Options {
  std::string config;  // empty: the default place
  SelectionOptions selection;
  bool json = false;
  unsigned jobs = 1;
  bool yes = false;
  bool stopOnError = false;
  std::string report;
  std::string journal;
  std::string commandLine;  // for the lock's description
};

// Set by SIGINT and SIGTERM: the work in hand is finished, the rest is not started.
std::atomic<bool>& interrupted();

int check(const Options& options);
// A dry run (plan) or the run itself.
int planOrRun(const Options& options, bool run);
int undo(const Options& options, const std::string& journal);

}  // namespace ctl
