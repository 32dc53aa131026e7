#include "nwclient/LdifStore.h"

#include "nwclient/Text.h"
#include "nwclient/automation/ControlError.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <ldap.h>
#include <ldif.h>

namespace nwclient {
namespace {

struct LdifFileCloser {
  void operator()(LDIFFP* fp) const { ldif_close(fp); }
};

struct RecordBuffer {
  char* text = nullptr;
  int size = 0;
  ~RecordBuffer() { ber_memfree(text); }
};

struct ParsedRecord {
  LDIFRecord record{};
  ~ParsedRecord() { ldap_ldif_record_done(&record); }
};

std::string childKey(int parent, const std::string& name) {
  return std::to_string(parent) + '\x01' + foldCase(name);
}

// libldap's record parser reports a bad line only on stderr; checking each line first lets
// the message name the line itself.
long firstBadLine(const char* record) {
  std::string text(record);
  std::vector<std::pair<long, std::string>> lines;  // line offset, unfolded line
  long offset = 0;
  for (const std::string& raw : split(text, '\n')) {
    if (!raw.empty() && raw[0] == ' ' && !lines.empty()) lines.back().second += raw.substr(1);
    else if (!raw.empty() && raw[0] != '#') lines.emplace_back(offset, raw);
    ++offset;
  }
  for (auto& [at, line] : lines) {
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    berval type{}, value{};
    int freeValue = 0;
    if (ldif_parse_line2(copy.data(), &type, &value, &freeValue) != 0) return at;
    if (freeValue) ber_memfree(value.bv_val);
  }
  return -1;
}

}  // namespace

LdifStore::LdifStore(std::string file, const std::string& base) : file_(std::move(file)) {
  read();
  link(base);
}

void LdifStore::fail(unsigned long line, const std::string& what) const {
  throw ControlError("LDIF-Datei " + file_ + (line ? ", Zeile " + std::to_string(line) : "") +
                     ": " + what);
}

void LdifStore::read() {
  std::unique_ptr<LDIFFP, LdifFileCloser> in(ldif_open(file_.c_str(), "r"));
  if (!in) fail(0, std::string("kann nicht geöffnet werden (") + std::strerror(errno) + ")");
  unsigned long lineNumber = 0;
  RecordBuffer buffer;
  int status;
  while ((status = ldif_read_record(in.get(), &lineNumber, &buffer.text, &buffer.size)) > 0) {
    long lines = 0;
    for (const char* c = buffer.text; *c; ++c) lines += *c == '\n';
    const unsigned long first = lineNumber >= static_cast<unsigned long>(lines)
                                    ? lineNumber - static_cast<unsigned long>(lines) + 1
                                    : 1;
    if (long bad = firstBadLine(buffer.text); bad >= 0)
      fail(first + static_cast<unsigned long>(bad), "ungültige Zeile (erwartet wird 'Attribut: Wert')");
    ParsedRecord parsed;
    berval text{std::strlen(buffer.text), buffer.text};
    if (ldap_parse_ldif_record(&text, first, &parsed.record, "halvorn", LDIF_DEFAULT_ADD) != 0)
      fail(first, "ungültiger Eintrag");
    const LDIFRecord& record = parsed.record;
    if (!record.lr_dn.bv_val) continue;  // the "version: 1" line
    if (record.lr_op != LDAP_REQ_ADD)
      fail(first, "nur Einträge sind erlaubt, keine Änderungsanweisungen");
    const std::string dnText(record.lr_dn.bv_val, record.lr_dn.bv_len);
    std::optional<DistinguishedName> dn = DistinguishedName::parse(dnText);
    if (!dn || dn->empty()) fail(first, "ungültiger DN '" + dnText + "'");
    Entry entry{std::make_shared<const DistinguishedName>(std::move(*dn)), {}, {}, -1, {}, false};
    for (LDAPMod** mod = record.lrop_mods; mod && *mod; ++mod) {
      const std::string type = foldCase((*mod)->mod_type);
      for (berval** value = (*mod)->mod_bvalues; value && *value; ++value) {
        std::string text((*value)->bv_val, (*value)->bv_len);
        if (type == "objectclass") entry.objectClasses.push_back(text);
        entry.attributes.emplace_back(type, std::move(text));
      }
    }
    if (byKey_.empty()) byKey_.reserve(1024);
    if (!byKey_.emplace(entry.name->key(), static_cast<int>(entries_.size())).second)
      fail(first, "der Eintrag '" + dnText + "' steht zweimal in der Datei");
    entries_.push_back(std::move(entry));
  }
  if (status < 0) fail(lineNumber, "kann nicht gelesen werden");
}

void LdifStore::link(const std::string& base) {
  byParentAndName_.reserve(entries_.size());
  std::optional<DistinguishedName> baseDn = DistinguishedName::parse(base);
  if (!baseDn) fail(0, "die Basis '" + base + "' ist kein gültiger DN");
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    Entry& entry = entries_[i];
    if (!entry.name->endsWith(*baseDn) || entry.name->size() == baseDn->size()) continue;
    entry.visible = true;
    const auto parent = byKey_.find(entry.name->parent().key());
    const bool top = baseDn->empty() ? parent == byKey_.end()
                                     : entry.name->size() == baseDn->size() + 1;
    if (top) {
      top_.push_back(i);
    } else if (parent != byKey_.end()) {
      entry.parent = parent->second;
      entries_[parent->second].children.push_back(i);
    } else {
      entry.visible = false;  // its parent is missing: it cannot be reached by name
      continue;
    }
    byParentAndName_.emplace(childKey(entry.parent, entry.name->rdns().front().value), i);
  }
  // Below an entry that cannot be reached nothing can be reached either, wherever it
  // stands in the file.
  for (bool changed = true; changed;) {
    changed = false;
    for (Entry& entry : entries_)
      if (entry.visible && entry.parent >= 0 && !entries_[entry.parent].visible) {
        entry.visible = false;
        changed = true;
      }
  }
}

int LdifStore::find(const std::string& dn) const {
  if (dn.empty()) return -2;
  std::optional<DistinguishedName> parsed = DistinguishedName::parse(dn);
  if (!parsed) return -1;
  const auto found = byKey_.find(parsed->key());
  if (found == byKey_.end() || !entries_[found->second].visible) return -1;
  return found->second;
}

DirectoryObject LdifStore::describe(int index) const {
  const Entry& entry = entries_[index];
  return DirectoryObject{entry.name->text(), entry.name->rdns().front().value, entry.objectClasses, entry.name};
}

std::vector<DirectoryObject> LdifStore::children(const std::string& dn) {
  const int at = find(dn);
  if (at == -1) throw ControlError("Objekt nicht gefunden: " + dn + " (" + description() + ")");
  const std::vector<int>& list = at == -2 ? top_ : entries_[at].children;
  std::vector<DirectoryObject> out;
  out.reserve(list.size());
  for (int child : list)
    if (entries_[child].visible) out.push_back(describe(child));
  return out;
}

std::optional<DirectoryObject> LdifStore::child(const std::string& parentDn,
                                                const std::string& name) {
  const int at = find(parentDn);
  if (at == -1) return std::nullopt;
  const auto found = byParentAndName_.find(childKey(at == -2 ? -1 : at, name));
  if (found == byParentAndName_.end() || !entries_[found->second].visible) return std::nullopt;
  return describe(found->second);
}

std::vector<std::string> LdifStore::values(const std::string& dn, const std::string& attribute) {
  const int at = find(dn);
  if (at < 0) throw ControlError("Objekt nicht gefunden: " + dn + " (" + description() + ")");
  const std::string type = foldCase(attribute);
  std::vector<std::string> out;
  for (const auto& [name, value] : entries_[at].attributes)
    if (name == type) out.push_back(value);
  return out;
}

void LdifStore::search(const std::string& baseDn, SearchScope scope,
                       const std::vector<std::string>& objectClasses, SearchDone done) {
  const int base = find(baseDn);
  if (base == -1) {
    done({}, std::make_exception_ptr(ControlError("Suchbasis nicht gefunden: " + baseDn + " (" +
                                                  description() + ")")));
    return;
  }
  const DistinguishedName* baseName = base == -2 ? nullptr : entries_[base].name.get();
  std::vector<DirectoryObject> found;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.visible) continue;
    const bool inScope =
        scope == SearchScope::OneLevel
            ? (base == -2 ? entry.parent == -1 : entry.parent == base)
            : (base == -2 || entry.name->endsWith(*baseName));
    if (!inScope) continue;
    bool matches = false;
    for (const std::string& objectClass : entry.objectClasses)
      for (const std::string& wanted : objectClasses) matches = matches || equalsIgnoringCase(objectClass, wanted);
    if (matches) found.push_back(describe(i));
  }
  done(std::move(found), nullptr);
}

}  // namespace nwclient
