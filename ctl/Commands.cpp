/*
 * Carries out the plan, run and undo commands. Plan and run load the client, select users, resolve
 * their homes and, for a run, lock their volumes and open a journal. They then hand the users to
 * an OwnerPass whose per-user HomeTally results become JSON records or readable lines, report
 * lines and an exit code. Undo reads a journal back, maps each path onto a configured volume and
 * restores owners from the newest entry backwards; without --yes it only counts what it would
 * restore. Both loops stop early once the shared interrupted() flag is set.
 */
#include "ctl/Commands.h"

#include "ctl/Journal.h"
#include "ctl/Lock.h"
#include "ctl/Output.h"
#include "ctl/OwnerPass.h"
#include "nwclient/ClassNames.h"
#include "nwclient/Configuration.h"
#include "nwclient/FolderCursor.h"
#include "nwclient/HomeDirectory.h"
#include "nwclient/NameForms.h"
#include "nwclient/OwnerRules.h"
#include "nwclient/SystemText.h"
#include "nwclient/Text.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/ControlError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace ctl {

// A function-local static gives every caller the same flag, created on first use. planOrRun and
// undo poll it, and planOrRun also sets it itself when the pass throws.
std::atomic<bool>& interrupted() {
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

using nwclient::ControlError;

// With no --config, the workstation's default client is used, and it counts as missing when its
// configuration names no file. With --config, the named file is loaded and the new client also
// becomes the workstation's client. Configuration errors are rethrown as ControlError carrying the
// same message.
std::shared_ptr<nwclient::Client> loadClient(const Options& options) {
  if (options.config.empty()) {
    std::shared_ptr<nwclient::Client> client = nwclient::Workstation::client();
    if (client->configuration().file.empty())
      throw ControlError("Keine Client-Konfiguration gefunden. Gesucht in " +
                         nwclient::Configuration::searchedPlaces() + "; --config DATEI nennt eine.");
    return client;
  }
  try {
    auto client = std::make_shared<nwclient::Client>(nwclient::Configuration::load(options.config));
    nwclient::Workstation::setClient(client);
    return client;
  } catch (const nwclient::ConfigurationError& error) {
    throw ControlError(error.what());
  }
}

// Local time with a numeric UTC offset, used only in the lock holder description.
std::string now() {
  const std::time_t seconds = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&seconds));
  return text;
}

std::string hostName() {
  char name[256] = {};
  // At most 255 bytes go into a zeroed 256-byte buffer, so the last byte stays a terminator even
  // if the name is cut.
  gethostname(name, sizeof name - 1);
  return name;
}

// One user as a JSON line of the report.
std::string userRecord(const std::string& command, const User& user, const HomeTally* tally) {
  // Skipped users return before tally is read, so tally is needed only for walked users. Skipped
  // users are passed as null here, which is why the code after the skip branch is the only place
  // it is dereferenced.
  std::string line = "{\"version\":1,\"type\":\"user\",\"command\":\"" + command +
                     "\",\"user\":" + jsonString(user.fullName) + ",\"dotted\":" + jsonString(user.dotted) +
                     ",\"dn\":" + jsonString(user.dn) + ",\"home_value\":" + jsonString(user.homeValue);
  if (!user.unc.empty()) line += ",\"unc\":" + jsonString(user.unc);
  if (!user.local.empty()) {
    line += ",\"local\":" + jsonString(user.local);
    // Non-UTF-8 local paths also get a base64 copy, so a reader can recover the exact bytes.
    if (!isUtf8(user.local)) line += ",\"local_b64\":\"" + base64(user.local) + "\"";
  }
  // The uid is written only in Uid mode, for a user with a volume who was not skipped for lacking
  // an owner id.
  if (user.target.mode == nwclient::OwnerMode::Uid && user.skip != Skip::NoOwnerId && user.volume)
    line += ",\"uid\":" + std::to_string(user.target.uid);
  // Conflict is the one skip reported with outcome conflict; every other skip reason is reported
  // as skipped, with its code.
  if (user.skip != Skip::None) {
    line += std::string(",\"outcome\":\"") + (user.skip == Skip::Conflict ? "conflict" : "skipped") +
            "\",\"reason\":\"" + code(user.skip) + "\"";
    if (!user.detail.empty()) line += ",\"detail\":" + jsonString(user.detail);
    if (!user.conflictWith.empty()) line += ",\"conflict_with\":" + jsonString(user.conflictWith);
    return line + "}";
  }
  const bool failed = tally->failed > 0;
  const bool complete = tally->done;
  // The order of these tests matters. A plan always says would_change, even with failed files. In
  // a run, any failed file wins over completion: done with failed=2 gives failed. A tally that is
  // neither done nor failed means the pass stopped before finishing this home.
  const char* outcome = command == "plan" ? "would_change"
                        : failed          ? "failed"
                        : complete        ? "changed"
                                          : "interrupted";
  line += std::string(",\"outcome\":\"") + outcome + "\"" +
          ",\"files_changed\":" + std::to_string(tally->changed) +
          ",\"bytes_changed\":" + std::to_string(tally->bytesChanged) +
          ",\"files_unchanged\":" + std::to_string(tally->unchanged) +
          ",\"files_left_alone\":" + std::to_string(tally->leftAlone) +
          ",\"files_failed\":" + std::to_string(tally->failed);
  if (!tally->errors.empty()) {
    line += ",\"errors\":[";
    for (std::size_t i = 0; i < tally->errors.size(); ++i)
      line += std::string(i ? "," : "") + "{\"path\":" + jsonString(tally->errors[i].first) +
              ",\"error\":" + jsonString(tally->errors[i].second) + "}";
    line += "]";
  }
  return line + "}";
}

std::string files(std::uint64_t count) {
  // Singular only for exactly one: 1 gives "1 Datei", while 0 or 3 give "Dateien".
  return std::to_string(count) + (count == 1 ? " Datei" : " Dateien");
}

// What a person reads for one user.
std::string userLine(bool run, const User& user, const HomeTally* tally) {
  std::string name = user.dotted;
  // Pads the dotted name to 36 columns so the homes line up; longer names are kept whole and push
  // the home to the right.
  if (name.size() < 36) name.resize(36, ' ');
  // Prefers the resolved UNC form and falls back to the raw home value when none was resolved.
  std::string home = user.unc.empty() ? user.homeValue : user.unc;
  if (!user.local.empty()) home += " (" + user.local + ")";
  std::string outcome;
  if (user.skip == Skip::Conflict) {
    outcome = "Konflikt mit " + nwclient::toDottedName(user.conflictWith) +
              ": die Homedirectories liegen ineinander";
  } else if (user.skip != Skip::None) {
    outcome = "übersprungen: " + describe(user.skip);
    if (!user.detail.empty()) outcome += " (" + user.detail + ")";
  } else {
    outcome = files(tally->changed) + " (" + describeSize(tally->bytesChanged) + ") " +
              (run ? "geändert" : "zu ändern") + ", " + std::to_string(tally->unchanged) + " schon richtig";
    if (tally->leftAlone) outcome += ", " + std::to_string(tally->leftAlone) + " gelassen";
    if (tally->failed) outcome += ", " + std::to_string(tally->failed) + " Fehler";
    // Only a run reports abgebrochen; a plan's unfinished tally is not remarked on.
    if (run && !tally->done) outcome += ", abgebrochen";
  }
  return name + " " + home + "\n    " + outcome;
}

// The report, if one was asked for; a report that could not be written whole is a failure
// of the run, not a detail.
class ReportFile {
 public:
  // An empty name means no report. out_ then stays closed, so line and close do nothing.
  explicit ReportFile(const std::string& file) : file_(file) {
    if (file.empty()) return;
    // Truncates any existing file, so the report holds only this run.
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_)
      throw ControlError("Bericht " + file +
                         " kann nicht geschrieben werden: " + nwclient::systemErrorText(errno));
  }
  void line(const std::string& text) {
    if (out_.is_open()) out_ << text << '\n';
  }
  // Empty when everything reached the file, else what went wrong.
  std::string close() {
    if (!out_.is_open()) return {};
    out_.close();
    // Closing flushes the buffer and sets the fail state if any earlier write or the final flush
    // failed, so this one check covers every line written.
    return out_ ? std::string()
                : "Bericht " + file_ + " ist unvollständig: " + nwclient::systemErrorText(errno);
  }

 private:
  std::string file_;
  std::ofstream out_;
};

}  // namespace

// Works in three phases. Errors while loading, selecting or resolving, and errors setting up
// locks, the journal or the report, all exit with kConfigurationOrDirectory before any file is
// touched. Errors in the pass or the journal sync become failure and lead to kSomeFailed. After
// that, every selected user is always reported.
int planOrRun(const Options& options, bool run) {
  const std::string command = run ? "run" : "plan";
  std::shared_ptr<nwclient::Client> client;
  std::vector<User> users;
  try {
    client = loadClient(options);
    users = selectUsers(*client, options.selection);
    resolveHomes(*client, users);
  } catch (const std::exception& error) {
    log(Priority::Error, std::string("halvornctl: ") + error.what());
    return kConfigurationOrDirectory;
  }

  std::unique_ptr<VolumeLocks> locks;
  std::unique_ptr<JournalWriter> journal;
  std::unique_ptr<ReportFile> report;
  try {
    if (run) {
      std::vector<std::pair<std::string, std::string>> volumes;
      // Only walked users are locked. userRecord treats volume as possibly absent, so the skip
      // test must come before volume is dereferenced.
      for (const User& user : users)
        if (user.skip == Skip::None)
          volumes.emplace_back(user.volume->config().unc, user.volume->config().path);
      // Locks are taken before the journal opens and the pass starts, and they are held until
      // planOrRun returns. The holder text names the command line, process, host and start time,
      // so a blocked second run can show who holds the volume.
      locks =
          std::make_unique<VolumeLocks>(volumes, options.commandLine + ", PID " + std::to_string(getpid()) +
                                                     " auf " + hostName() + ", seit " + now());
      // Without --journal, no hook is installed and the changes go unrecorded; a plan never opens
      // a journal.
      if (!options.journal.empty()) journal = std::make_unique<JournalWriter>(options.journal);
    }
    // Created for both commands. An empty options.report yields an inert ReportFile rather than a
    // null pointer, so report-> below needs no check.
    report = std::make_unique<ReportFile>(options.report);
  } catch (const std::exception& error) {
    log(Priority::Error, std::string("halvornctl: ") + error.what());
    return kConfigurationOrDirectory;
  }

  // One tally per user, matched to users by index in the output loop below.
  std::vector<HomeTally> tallies(users.size());
  std::atomic<bool>& stop = interrupted();
  ChangeHook hook;
  // The hook captures journal by reference. It may be called by several workers when jobs exceeds
  // 1, which JournalWriter::change allows because each line is a single append.
  if (journal)
    hook = [&](const User& user, const std::string& local, const nwclient::ChangeResult& decided) {
      journal->change(local, decided, user.target);
    };
  // The second PassOptions field is !run, so it is true for plan.
  OwnerPass pass(users, tallies, PassOptions{options.jobs, !run, options.stopOnError}, hook, stop);

  std::size_t walked = 0;
  // Adding a bool counts 0 or 1: 5 users with 2 skipped give 3, the denominator on the progress
  // line.
  for (const User& user : users) walked += user.skip == Skip::None;
  ProgressLine progress;
  std::atomic<bool> passDone{false};
  std::thread progressThread;
  const auto started = std::chrono::steady_clock::now();
  // The thread runs only when the progress line is shown. It reads the pass counters while
  // pass.run works on this thread, and it exits within about 200 ms after passDone is set.
  if (progress.shown())
    progressThread = std::thread([&] {
      while (!passDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char rate[32];
        // Guards the first instant, when elapsed time could be zero. For example, 3000 files in
        // 1.5 s shows 2000 Dateien/s.
        std::snprintf(rate, sizeof rate, "%.0f",
                      seconds > 0 ? static_cast<double>(pass.filesSeen()) / seconds : 0.0);
        progress.show(std::to_string(pass.homesDone()) + "/" + std::to_string(walked) + " Benutzer, " + rate +
                      " Dateien/s, " + pass.current());
      }
    });
  std::string failure;
  try {
    // A throw keeps its message for logging after the output, and it sets the same flag the pass
    // was given, so the pass's remaining work is stopped.
    pass.run();
  } catch (const std::exception& error) {
    failure = error.what();
    stop = true;
  }
  // passDone must be set before the join, or the progress thread would never leave its loop. The
  // clear comes after the join, so no late show redraws the line.
  passDone = true;
  if (progressThread.joinable()) progressThread.join();
  progress.clear();
  if (journal) {
    try {
      // Syncs even after a failure, so the changes already journaled are durable for undo. A sync
      // error is kept only when no earlier failure was.
      journal->sync();
    } catch (const std::exception& error) {
      if (failure.empty()) failure = error.what();
    }
  }

  std::uint64_t changed = 0, bytes = 0, unchanged = 0, failedFiles = 0;
  std::size_t skipped = 0, conflicts = 0, failedUsers = 0;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const User& user = users[i];
    const HomeTally& tally = tallies[i];
    // The JSON record is built for every user, because the report receives it whatever the console
    // format is.
    const std::string record = userRecord(command, user, &tally);
    if (options.json)
      std::printf("%s\n", record.c_str());
    else
      std::printf("%s\n", userLine(run, user, &tally).c_str());
    report->line(record);
    if (user.skip == Skip::Conflict)
      ++conflicts;
    else if (user.skip != Skip::None)
      ++skipped;
    changed += tally.changed;
    bytes += tally.bytesChanged;
    unchanged += tally.unchanged;
    failedFiles += tally.failed;
    // Counts users with at least one failed file, not failed files.
    failedUsers += tally.failed > 0;
  }
  // stop is the same flag as interrupted(), so it is set either from outside or by the catch
  // above. With stopOnError, a stop is not treated as an interruption. An interruption without a
  // pass failure overrides kSomeFailed from failed files.
  const bool wasInterrupted = stop && !options.stopOnError;
  int exitCode = kAllDone;
  if (!failure.empty() || failedFiles > 0) exitCode = kSomeFailed;
  if (wasInterrupted && failure.empty() && interrupted()) exitCode = kInterrupted;
  // A lambda, because the report's summary is written before close, while a report problem can
  // still raise the exit code that the console summary shows. The two summaries can therefore
  // differ in exit_code.
  auto summaryWith = [&](int code) {
    return "{\"version\":1,\"type\":\"summary\",\"command\":\"" + command +
           "\",\"users\":" + std::to_string(users.size()) + ",\"users_walked\":" + std::to_string(walked) +
           ",\"users_skipped\":" + std::to_string(skipped) + ",\"conflicts\":" + std::to_string(conflicts) +
           ",\"users_failed\":" + std::to_string(failedUsers) +
           ",\"files_changed\":" + std::to_string(changed) + ",\"bytes_changed\":" + std::to_string(bytes) +
           ",\"files_unchanged\":" + std::to_string(unchanged) +
           ",\"files_failed\":" + std::to_string(failedFiles) +
           ",\"interrupted\":" + (code == kInterrupted ? "true" : "false") +
           ",\"exit_code\":" + std::to_string(code) + "}";
  };
  report->line(summaryWith(exitCode));
  const std::string reportProblem = report->close();
  // A broken report only downgrades a clean run; an exit code that is already failed or
  // interrupted is kept.
  if (!reportProblem.empty() && exitCode == kAllDone) exitCode = kSomeFailed;
  if (options.json) {
    std::printf("%s\n", summaryWith(exitCode).c_str());
  } else {
    std::printf(
        "\n%zu Benutzer: %zu mit Homedirectory, %zu übersprungen, %zu im Konflikt. %s (%s) %s, %llu "
        "schon richtig, %llu Fehler.%s\n",
        users.size(), walked, skipped, conflicts, files(changed).c_str(), describeSize(bytes).c_str(),
        run ? "geändert" : "zu ändern", static_cast<unsigned long long>(unchanged),
        static_cast<unsigned long long>(failedFiles), exitCode == kInterrupted ? " Abgebrochen." : "");
  }
  // Flushed before the log lines, so the summary comes ahead of the error and warning messages.
  std::fflush(stdout);
  if (!failure.empty()) log(Priority::Error, "halvornctl: " + failure);
  if (!reportProblem.empty()) log(Priority::Error, "halvornctl: " + reportProblem);
  for (std::size_t i = 0; i < users.size(); ++i)
    for (const auto& [path, why] : tallies[i].errors)
      log(Priority::Warning, "halvornctl: " + users[i].dotted + ": " + path + ": " + why);
  return exitCode;
}

// Without --yes, each journal entry is only compared with the file now present, and no locks are
// taken. With --yes, the volumes are locked and restoreOwner receives the recorded device, inode
// and both owners.
int undo(const Options& options, const std::string& journalFile) {
  std::shared_ptr<nwclient::Client> client;
  std::vector<JournalChange> changes;
  try {
    client = loadClient(options);
    changes = readJournal(journalFile);
  } catch (const std::exception& error) {
    log(Priority::Error, std::string("halvornctl: ") + error.what());
    return kConfigurationOrDirectory;
  }
  // Each change's volume, by its folder: the file is reached beneath it, as a run does.
  struct Place {
    nwclient::Volume* volume = nullptr;
    std::string below;
    std::string name;
  };
  // Finds the first configured volume whose root is followed in local by a slash. It then splits
  // the rest into the folders below, joined with backslashes, and the last component as the name.
  // For example, root /srv/vol and local /srv/vol/a/b/f give below a\b and name f, while
  // /srv/volume/f does not match /srv/vol.
  auto placeOf = [&](const std::string& local) {
    Place place;
    for (const auto& volume : client->volumes()) {
      std::string root = volume->config().path;
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      if (local.size() > root.size() + 1 && local.compare(0, root.size(), root) == 0 &&
          local[root.size()] == '/') {
        const std::string rest = local.substr(root.size() + 1);
        const std::size_t cut = rest.rfind('/');
        place.volume = volume.get();
        place.name = cut == std::string::npos ? rest : rest.substr(cut + 1);
        std::string below = cut == std::string::npos ? std::string() : rest.substr(0, cut);
        for (const std::string& part : nwclient::split(below, '/')) {
          // A journal is read as it stands: a path that climbs is no path a run wrote.
          if (part == "." || part == "..") return Place{};
          // Empty parts from doubled slashes are skipped.
          if (!part.empty())
            place.below += (place.below.empty() ? "" : "\\") + nwclient::mapBackslashes(part);
        }
        // The first matching volume in client->volumes() order wins, even if a later one is nested
        // deeper.
        break;
      }
    }
    return place;
  };
  std::unique_ptr<VolumeLocks> locks;
  if (options.yes) {
    std::vector<std::pair<std::string, std::string>> volumes;
    // Only changes that map to a volume are locked; VolumeLocks sorts the list and drops
    // duplicates itself.
    for (const JournalChange& change : changes)
      if (Place place = placeOf(change.local); place.volume)
        volumes.emplace_back(place.volume->config().unc, place.volume->config().path);
    try {
      locks =
          std::make_unique<VolumeLocks>(volumes, options.commandLine + ", PID " + std::to_string(getpid()) +
                                                     " auf " + hostName() + ", seit " + now());
    } catch (const std::exception& error) {
      log(Priority::Error, std::string("halvornctl: ") + error.what());
      return kConfigurationOrDirectory;
    }
  }
  // One cursor per volume, created on first need and kept for the whole loop.
  std::map<const nwclient::Volume*, std::unique_ptr<nwclient::FolderCursor>> cursors;
  std::size_t restored = 0, kept = 0, gone = 0, failed = 0, outside = 0;
  // The last change first: a file changed twice gets its first owner back.
  for (auto change = changes.rbegin(); change != changes.rend() && !interrupted(); ++change) {
    const Place place = placeOf(change->local);
    // A name of . or .., or an empty name left by a trailing slash, is refused like a path outside
    // every volume.
    if (!place.volume || place.name.empty() || place.name == "." || place.name == "..") {
      ++outside;
      log(Priority::Warning, "halvornctl: " + change->local + " liegt auf keinem konfigurierten Volume.");
      continue;
    }
    std::unique_ptr<nwclient::FolderCursor>& cursor = cursors[place.volume];
    if (!cursor) cursor = std::make_unique<nwclient::FolderCursor>(*place.volume);
    int error = 0;
    const std::shared_ptr<const nwclient::OpenFolder> folder = cursor->moveTo(place.below, error);
    if (!folder) {
      // A missing folder counts as gone, not failed, since the file cannot be there to restore.
      if (error == ENOENT)
        ++gone;
      else {
        ++failed;
        log(Priority::Warning,
            "halvornctl: " + change->local + ": " + nwclient::Volume::describeError(error));
      }
      continue;
    }
    // Without --yes, a file would be restored only if the same device and inode is present and, in
    // Uid mode, still has the uid the run gave; in Xattr mode the owner is not compared. Anything
    // else has changed since and is counted as kept.
    if (!options.yes) {
      nwclient::FileFacts facts;
      if (!nwclient::readFacts(folder->fd.get(), place.name.c_str(), facts))
        ++gone;
      else if (facts.device == change->device && facts.inode == change->inode &&
               (change->given.mode != nwclient::OwnerMode::Uid || facts.uid == change->given.uid))
        ++restored;
      else
        ++kept;
      continue;
    }
    const nwclient::ChangeResult result = nwclient::restoreOwner(
        *folder, place.name, change->device, change->inode, change->given, change->previous);
    switch (result.outcome) {
      case nwclient::ChangeOutcome::Changed:
        ++restored;
        break;
      case nwclient::ChangeOutcome::Left:
        ++kept;
        break;
      case nwclient::ChangeOutcome::Vanished:
        ++gone;
        break;
      case nwclient::ChangeOutcome::Failed:
        ++failed;
        log(Priority::Warning,
            "halvornctl: " + change->local + ": " + nwclient::systemErrorText(result.error));
        break;
    }
  }
  // A change that could not be found on any volume was not undone either.
  const int exitCode = interrupted() ? kInterrupted : failed || outside ? kSomeFailed : kAllDone;
  // An interruption wins over failures. Both forms show the restored count under a label that
  // depends on --yes.
  if (options.json)
    std::printf(
        "{\"version\":1,\"type\":\"summary\",\"command\":\"undo\",\"changes\":%zu,\"%s\":%zu,"
        "\"kept\":%zu,\"gone\":%zu,\"outside\":%zu,\"failed\":%zu,\"exit_code\":%d}\n",
        changes.size(), options.yes ? "restored" : "would_restore", restored, kept, gone, outside, failed,
        exitCode);
  else
    std::printf(
        "%zu Änderungen im Journal: %zu %s, %zu seither anders (bleiben), %zu nicht mehr da, %zu außerhalb "
        "der "
        "Volumes, %zu Fehler.%s\n",
        changes.size(), restored, options.yes ? "zurückgesetzt" : "würden zurückgesetzt (--yes setzt zurück)",
        kept, gone, outside, failed, exitCode == kInterrupted ? " Abgebrochen." : "");
  return exitCode;
}

}  // namespace ctl
