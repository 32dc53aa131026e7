/*
 * Writes and reads the change journal as JSON lines. JournalWriter appends one change record per
 * call to a file it never truncates, and sync makes the written lines durable. readJournal parses
 * a whole journal back into JournalChange values for undo, skipping blank lines and records of
 * other types. Each record carries the path, device, inode and the owner before and after, in
 * either uid or xattr form; a non-UTF-8 path also gets a base64 copy, which the reader prefers.
 */
#include "ctl/Journal.h"

#include "ctl/Output.h"
#include "nwclient/SystemText.h"
#include "nwclient/automation/ControlError.h"

#include <fcntl.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>

namespace ctl {

// O_APPEND puts each line from each worker at the current end of the file. Existing contents are
// kept, and a new file gets mode 0600.
JournalWriter::JournalWriter(const std::string& file)
    : file_(file), fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
  if (!fd_)
    throw nwclient::ControlError("Journal " + file +
                                 " kann nicht geschrieben werden: " + nwclient::systemErrorText(errno));
}

void JournalWriter::change(const std::string& local, const nwclient::ChangeResult& decided,
                           const nwclient::OwnerTarget& target) {
  std::string line = "{\"version\":1,\"type\":\"change\",\"path\":" + jsonString(local);
  if (!isUtf8(local)) line += ",\"path_b64\":\"" + base64(local) + "\"";
  // dev and ino come from the state before the change; undo compares them with the file it finds
  // later.
  line += ",\"dev\":" + std::to_string(decided.before.device) +
          ",\"ino\":" + std::to_string(decided.before.inode);
  if (target.mode == nwclient::OwnerMode::Uid) {
    line += ",\"mode\":\"uid\",\"previous_uid\":" + std::to_string(decided.before.uid) +
            ",\"new_uid\":" + std::to_string(target.uid);
  } else {
    line += ",\"mode\":\"xattr\",\"previous_owner\":" +
            (decided.previousOwner.empty() ? std::string("null") : jsonString(decided.previousOwner)) +
            ",\"new_owner\":" + jsonString(target.fullName);
  }
  line += "}\n";
  // One write per line: appends of whole lines never interleave, and a line that did not
  // go out whole is an error before the change, not a hole in the record after it.
  for (;;) {
    const ssize_t got = ::write(fd_.get(), line.data(), line.size());
    if (got == static_cast<ssize_t>(line.size())) return;
    // A write interrupted before any byte went out is retried. A short write sets no errno, so it
    // is reported as ENOSPC.
    if (got < 0 && errno == EINTR) continue;
    throw nwclient::ControlError("Journal " + file_ + " kann nicht geschrieben werden: " +
                                 nwclient::systemErrorText(got < 0 ? errno : ENOSPC));
  }
}

void JournalWriter::sync() {
  // EINVAL is ignored, because fsync returns it for files that do not support syncing.
  if (fsync(fd_.get()) != 0 && errno != EINVAL)
    throw nwclient::ControlError("Journal " + file_ + ": " + nwclient::systemErrorText(errno));
}

std::vector<JournalChange> readJournal(const std::string& file) {
  std::string problem;
  const std::optional<std::string> content = nwclient::readRegularFile(file, problem);
  if (!content) throw nwclient::ControlError("Journal " + file + " kann nicht gelesen werden: " + problem);
  std::vector<JournalChange> changes;
  std::size_t at = 0;
  // number counts every line, blank ones included, so errors name the line as it appears in the
  // file. A final line without a newline is still read.
  for (unsigned long number = 1; at < content->size(); ++number) {
    std::size_t end = content->find('\n', at);
    if (end == std::string::npos) end = content->size();
    const std::string line = content->substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    auto bad = [&](const std::string& why) {
      return nwclient::ControlError("Journal " + file + ", Zeile " + std::to_string(number) + ": " + why);
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    if (!document.isObject()) throw bad("kein JSON-Objekt (" + error.errorString().toStdString() + ")");
    const QJsonObject record = document.object();
    // Every line must be a version 1 object, but lines of types other than change are skipped.
    if (record.value("version").toInt() != 1) throw bad("unbekannte Version");
    if (record.value("type").toString() != "change") continue;
    JournalChange change;
    change.local = record.contains("path_b64") ? fromBase64(record.value("path_b64").toString().toStdString())
                                               : record.value("path").toString().toStdString();
    // A missing dev or ino reads as 0.
    change.device = static_cast<dev_t>(record.value("dev").toInteger());
    change.inode = static_cast<ino_t>(record.value("ino").toInteger());
    // Only absolute paths can match a volume root in undo.
    if (change.local.empty() || change.local.front() != '/') throw bad("kein absoluter Pfad");
    if (record.value("mode").toString() == "uid") {
      change.given = {nwclient::OwnerMode::Uid, static_cast<uid_t>(record.value("new_uid").toInteger()), {}};
      change.previous = {
          nwclient::OwnerMode::Uid, static_cast<uid_t>(record.value("previous_uid").toInteger()), {}};
    } else if (record.value("mode").toString() == "xattr") {
      // The xattr form leaves the uid at 0 and holds the owner names; a null previous owner reads
      // back as empty.
      change.given = {nwclient::OwnerMode::Xattr, 0, record.value("new_owner").toString().toStdString()};
      change.previous = {nwclient::OwnerMode::Xattr, 0,
                         record.value("previous_owner").toString().toStdString()};
    } else {
      throw bad("unbekannter Modus");
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace ctl
