/*
 * Loads an LDIF file into memory once and answers every directory question from that copy, in the
 * order the entries stand in the file. The Reader cuts the file into physical lines, joins
 * continuation lines into logical lines, and groups those lines into records. It refuses included
 * files, URL values and change records, and hands each remaining line to libldap for parsing. Each
 * entry keeps its values in one string, with an index of (type, offset, length) triples; attribute
 * types and object-class sets are stored once and shared. The constructor must then run link,
 * which builds the tree below the base and decides visibility, and after it nameSiblings, which
 * gives each entry its name. The lookups, children, values and searches all rely on the tables
 * these two steps fill.
 */
#include "nwclient/LdifStore.h"

#include "nwclient/ClassNames.h"
#include "nwclient/SystemText.h"
#include "nwclient/Text.h"
#include "nwclient/UniqueFd.h"
#include "nwclient/automation/ControlError.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <ldap.h>
#include <ldif.h>

namespace nwclient {
namespace {

// Key for finding a child by name: the parent's index, or "r" for the tree root, then \x01, then
// the folded name. The separator keeps parent 1 with name "2x" ("1\x012x") apart from parent 12
// with name "x" ("12\x01x").
std::string childKey(std::optional<std::size_t> parent, std::string_view name) {
  return (parent ? std::to_string(*parent) : std::string("r")) + '\x01' + foldCase(name);
}

// The size check comes first, so a text shorter than the prefix is simply false.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Reads the file's records line by line. libldap parses each line (base64 values among
// them); what libldap would fetch from elsewhere (":<" values, "include:" lines) is refused
// before it could, because the store runs as root and reads only the file it was given.
class LdifStore::Reader {
 public:
  explicit Reader(LdifStore& store) : store_(store) {}

  // fail throws, so nothing after a failed open or read runs. A line split across two blocks is
  // completed by keeping its tail in pending.
  void read() {
    std::string problem;
    const UniqueFd fd = openRegularFile(store_.file_, problem);
    if (!fd) store_.fail(0, "kann nicht gelesen werden: " + problem);
    // A block at a time: the file is never held whole beside the entries made from it.
    std::string pending;
    // Blocks of 1 MiB.
    std::vector<char> block(1 << 20);
    unsigned long number = 0;
    for (;;) {
      const ssize_t got = ::read(fd.get(), block.data(), block.size());
      // A read interrupted by a signal is retried rather than treated as an error.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) store_.fail(0, "kann nicht gelesen werden: " + systemErrorText(errno));
      if (got > 0) pending.append(block.data(), static_cast<std::size_t>(got));
      std::size_t at = 0;
      // Every complete line is handed on; number counts physical lines from 1, so messages point
      // at the file as an editor shows it.
      for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1)
        physicalLine(std::string_view(pending).substr(at, end - at), ++number);
      // Only the unfinished tail stays, ready for the next block.
      pending.erase(0, at);
      if (got == 0) break;
    }
    // The last line of a file that does not end in a newline; the two calls that follow flush the
    // final logical line and record.
    if (!pending.empty()) physicalLine(pending, ++number);
    endLogicalLine();
    endRecord();
  }

 private:
  // A trailing CR is dropped so that CRLF files parse the same way. A blank line ends the record.
  // A line starting with a space continues the previous line without that space. Any other line
  // flushes the pending line and starts a new one.
  void physicalLine(std::string_view line, unsigned long number) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      endLogicalLine();
      endRecord();
    } else if (line.front() == ' ') {
      // A continuation at the start of the file or right after a blank line has nothing to join.
      if (!haveLine_) store_.fail(number, "Fortsetzungszeile ohne Zeile davor");
      if (!comment_) current_.append(line.substr(1));
    } else {
      endLogicalLine();
      haveLine_ = true;
      comment_ = line.front() == '#';
      lineNumber_ = number;
      // A comment keeps haveLine_ set but gathers no text, so its continuation lines are swallowed
      // with it.
      current_.assign(comment_ ? std::string_view() : line);
    }
  }

  // Returns quietly when no line is pending, so repeated blank lines and the flush at end of file
  // do no harm.
  void endLogicalLine() {
    if (!haveLine_) return;
    haveLine_ = false;
    if (comment_) return;
    line(lineNumber_, current_);
  }

  // text is mutable because ldif_parse_line2 is given its buffer to parse in place. The checks
  // before the parse reject what libldap would otherwise accept or fetch.
  void line(unsigned long number, std::string& text) {
    if (!inRecord_) {
      inRecord_ = true;
      recordLine_ = number;
    }
    if (startsWithIgnoringCase(text, "include:"))
      store_.fail(number, "'include:' ist nicht erlaubt: das Verzeichnis steht in dieser einen Datei");
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
      store_.fail(number, "ungültige Zeile (erwartet wird 'Attribut: Wert')");
    // "a:: ..." (base64) passes; only a '<' right after the first colon is refused.
    if (colon + 1 < text.size() && text[colon + 1] == '<')
      store_.fail(number,
                  "ein Wert aus einer URL (':<') ist nicht erlaubt; der Wert muss in der Datei stehen");
    const std::string type = asciiLower(text.substr(0, colon));
    if (type == "changetype" || type == "control")
      store_.fail(number, "nur Einträge sind erlaubt, keine Änderungsanweisungen");
    // "version" is accepted only in the first record and before its dn line; any later record must
    // begin with "dn:".
    if (!firstRecordDone_ && !entry_ && type == "version") return;

    berval parsedType{}, parsedValue{};
    int freeValue = 0;
    if (ldif_parse_line2(text.data(), &parsedType, &parsedValue, &freeValue) != 0)
      store_.fail(number, "ungültige Zeile (erwartet wird 'Attribut: Wert')");
    // The copy takes bv_len bytes, so NUL bytes in a decoded base64 value are kept. A null bv_val
    // gives an empty value.
    std::string value(parsedValue.bv_val ? parsedValue.bv_val : "", parsedValue.bv_len);
    if (freeValue) ber_memfree(parsedValue.bv_val);

    if (!entry_) {
      if (type != "dn") store_.fail(number, "ein Eintrag beginnt mit 'dn:'");
      std::optional<DistinguishedName> dn = DistinguishedName::parse(value);
      // An empty DN is refused, so no entry can stand for the tree root that "" names.
      if (!dn || dn->empty()) store_.fail(number, "ungültiger DN '" + value + "'");
      entry_.emplace();
      entry_->name = std::make_shared<const DistinguishedName>(std::move(*dn));
      return;
    }
    if (type == "dn") store_.fail(number, "zweite 'dn:'-Zeile; zwischen zwei Einträgen fehlt eine Leerzeile");
    // Object classes are gathered in file order for classSetOf.
    if (type == "objectclass") objectClasses_.push_back(value);
    // begin is the length of values before the append, so the triple covers exactly the bytes
    // added on the next line.
    entry_->index.push_back(Value{store_.typeOf(type), static_cast<std::uint32_t>(entry_->values.size()),
                                  static_cast<std::uint32_t>(value.size())});
    entry_->values += value;
  }

  // Runs for every blank line and at the end of the file; inRecord_ makes the extra calls do
  // nothing.
  void endRecord() {
    if (!inRecord_) return;
    inRecord_ = false;
    firstRecordDone_ = true;
    if (!entry_) return;  // a record that held the version line only
    const std::size_t index = store_.entries_.size();
    // byKey_ keeps a string_view into the DN held by the shared pointer. The key stays put when
    // entries_ grows and moves its Entry objects.
    if (!store_.byKey_.emplace(entry_->name->key(), index).second)
      store_.fail(recordLine_, "der Eintrag '" + entry_->name->text() + "' steht zweimal in der Datei");
    entry_->classes = store_.classSetOf(std::move(objectClasses_));
    objectClasses_.clear();
    entry_->values.shrink_to_fit();
    entry_->index.shrink_to_fit();
    store_.entries_.push_back(std::move(*entry_));
    entry_.reset();
  }

  LdifStore& store_;
  std::string current_;  // the logical line being gathered, continuations joined
  bool haveLine_ = false;
  bool comment_ = false;
  unsigned long lineNumber_ = 0;
  bool inRecord_ = false;
  bool firstRecordDone_ = false;
  unsigned long recordLine_ = 0;
  std::optional<Entry> entry_;
  std::vector<std::string> objectClasses_;  // of the entry being read
};

// Order matters: link needs byKey_ complete, and nameSiblings needs the parents and visibility
// that link sets.
LdifStore::LdifStore(std::string file, const std::string& base) : file_(std::move(file)) {
  byKey_.reserve(1024);
  Reader(*this).read();
  entries_.shrink_to_fit();
  link(base);
  nameSiblings();
}

// Interns a type: "cn", "sn", "cn" get the indexes 0, 1, 0.
std::uint32_t LdifStore::typeOf(std::string_view foldedType) {
  const auto found = typeIndex_.find(std::string(foldedType));
  if (found != typeIndex_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(types_.size());
  types_.emplace_back(foldedType);
  typeIndex_.emplace(std::string(foldedType), index);
  return index;
}

// The key is the folded classes in file order, each followed by a newline: "top", "person" gives
// "top\nperson\n". The same classes in another order make a set of their own.
std::uint32_t LdifStore::classSetOf(std::vector<std::string> objectClasses) {
  std::string key;
  for (const std::string& objectClass : objectClasses) key += foldCase(objectClass) + '\n';
  const auto found = classSetIndex_.find(key);
  if (found != classSetIndex_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(classSets_.size());
  std::string className = classNameOf(objectClasses);
  classSets_.push_back(ClassSet{std::move(objectClasses), std::move(className)});
  classSetIndex_.emplace(std::move(key), index);
  return index;
}

// A line of 0 leaves out the line part, e.g. for a file that cannot be opened.
void LdifStore::fail(unsigned long line, const std::string& what) const {
  throw ControlError("LDIF-Datei " + file_ + (line ? ", Zeile " + std::to_string(line) : "") + ": " + what);
}

// Entries outside the base, and the base entry itself, are skipped and stay invisible. Take base
// "o=org": "ou=x,o=org" is a top object. "cn=a,ou=x,o=org" becomes a child of ou=x when ou=x is in
// the file, and is hidden otherwise. With an empty base, any entry whose parent is missing is a
// top object.
void LdifStore::link(const std::string& base) {
  std::optional<DistinguishedName> baseDn = DistinguishedName::parse(base);
  if (!baseDn) fail(0, "die Basis '" + base + "' ist kein gültiger DN");
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!entry.name->endsWith(*baseDn) || entry.name->size() == baseDn->size()) continue;
    entry.visible = true;
    const auto parent = byKey_.find(entry.name->parent().key());
    const bool top = baseDn->empty() ? parent == byKey_.end() : entry.name->size() == baseDn->size() + 1;
    if (top) {
      top_.push_back(i);
    } else if (parent != byKey_.end()) {
      entry.parent = parent->second;
      entries_[parent->second].children.push_back(i);
    } else {
      entry.visible = false;  // its parent is missing: it cannot be reached by name
    }
  }
  // Below an entry that cannot be reached nothing can be reached either, wherever it
  // stands in the file.
  for (bool changed = true; changed;) {
    // Runs until a pass changes nothing, because a child may stand before its parent in the file;
    // each pass carries the hiding down at least one more level.
    changed = false;
    for (Entry& entry : entries_)
      if (entry.visible && entry.parent && !entries_[*entry.parent].visible) {
        entry.visible = false;
        changed = true;
      }
  }
}

// Siblings whose RDNs have the same value (cn=same beside uid=same) are named by their
// whole RDNs; every other entry by its value.
void LdifStore::nameSiblings() {
  // The first pass finds siblings whose first RDN values collide and marks both as qualified; a
  // third duplicate marks the first one again, which does no harm. The second pass indexes each
  // visible entry under the name componentOf then gives it.
  byParentAndName_.reserve(entries_.size());
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].visible) continue;
    const auto [first, added] = seen.emplace(childKey(entries_[i].parent, entries_[i].name->value(0)), i);
    if (!added) {
      entries_[i].qualified = true;
      entries_[first->second].qualified = true;
    }
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].visible) byParentAndName_.emplace(childKey(entries_[i].parent, componentOf(i)), i);
}

// cn=same and uid=same under one parent are named "cn=same" and "uid=same"; an entry without such
// a twin is named "same".
std::string LdifStore::componentOf(std::size_t index) const {
  const Entry& entry = entries_[index];
  if (!entry.qualified) return entry.name->leafValue();
  // A top object's parent need not be in the file: its whole DN tells it from the others.
  return entry.parent ? entry.name->leafText() : entry.name->text();
}

// "" is the tree root. A DN that cannot be parsed, is unknown or is invisible gives Nowhere, so
// hidden entries cannot be reached.
LdifStore::Place LdifStore::find(const std::string& dn) const {
  if (dn.empty()) return {Place::Root};
  std::optional<DistinguishedName> parsed = DistinguishedName::parse(dn);
  if (!parsed) return {Place::Nowhere};
  const auto found = byKey_.find(parsed->key());
  if (found == byKey_.end() || !entries_[found->second].visible) return {Place::Nowhere};
  return {Place::AnEntry, found->second};
}

DirectoryObject LdifStore::describe(std::size_t index) const {
  const Entry& entry = entries_[index];
  return DirectoryObject{entry.name->text(), componentOf(index), classSets_[entry.classes].className,
                         entry.name};
}

std::vector<DirectoryObject> LdifStore::children(const std::string& dn) {
  const Place at = find(dn);
  if (at.kind == Place::Nowhere)
    throw ControlError("Objekt nicht gefunden: " + dn + " (" + description() + ")");
  const std::vector<std::size_t>& list = at.kind == Place::Root ? top_ : entries_[at.index].children;
  std::vector<DirectoryObject> out;
  out.reserve(list.size());
  for (std::size_t child : list)
    if (entries_[child].visible) out.push_back(describe(child));
  return out;
}

// name must be a component as componentOf gives it (the value, or the whole RDN when qualified);
// case does not matter.
std::optional<DirectoryObject> LdifStore::child(const std::string& parentDn, const std::string& name) {
  const Place at = find(parentDn);
  if (at.kind == Place::Nowhere) return std::nullopt;
  const auto found =
      byParentAndName_.find(at.kind == Place::Root ? childKey(std::nullopt, name) : childKey(at.index, name));
  if (found == byParentAndName_.end()) return std::nullopt;
  return describe(found->second);
}

// Walks the parent chain up to a top object, then reverses it: for "cn=a,ou=x,o=org" below base
// o=org this gives ["x", "a"].
std::optional<std::vector<std::string>> LdifStore::componentsOf(const DistinguishedName& dn) {
  const auto found = byKey_.find(dn.key());
  if (found == byKey_.end() || !entries_[found->second].visible) return std::nullopt;
  std::vector<std::string> components;
  for (std::optional<std::size_t> at = found->second; at; at = entries_[*at].parent)
    components.push_back(componentOf(*at));
  std::reverse(components.begin(), components.end());
  return components;
}

// The root has no values, so "" is an error here. An attribute type that no entry has gives an
// empty list instead of an error.
std::vector<std::string> LdifStore::values(const std::string& dn, const std::string& attribute) {
  const Place at = find(dn);
  if (at.kind != Place::AnEntry)
    throw ControlError("Objekt nicht gefunden: " + dn + " (" + description() + ")");
  std::vector<std::string> out;
  const auto type = typeIndex_.find(foldCase(attribute));
  if (type == typeIndex_.end()) return out;
  const Entry& entry = entries_[at.index];
  for (const Value& value : entry.index)
    if (value.type == type->second) out.emplace_back(entry.values, value.begin, value.length);
  return out;
}

// An empty objectClasses leaves every wanted flag 0, so nothing matches. OneLevel at the root
// takes the entries without a parent; any other scope takes everything whose DN ends with the
// base's.
std::optional<std::vector<std::size_t>> LdifStore::matching(
    const std::string& baseDn, SearchScope scope, const std::vector<std::string>& objectClasses) const {
  const Place base = find(baseDn);
  if (base.kind == Place::Nowhere) return std::nullopt;
  const DistinguishedName* baseName = base.kind == Place::Root ? nullptr : entries_[base.index].name.get();
  // Whether a set of classes holds one of those asked for: decided once per set.
  std::vector<char> wanted(classSets_.size(), 0);
  for (std::size_t set = 0; set < classSets_.size(); ++set)
    for (const std::string& objectClass : classSets_[set].objectClasses)
      for (const std::string& asked : objectClasses)
        wanted[set] = wanted[set] || equalsIgnoringCase(objectClass, asked);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.visible || !wanted[entry.classes]) continue;
    const bool inScope = scope == SearchScope::OneLevel
                             ? (base.kind == Place::Root ? !entry.parent : entry.parent == base.index)
                             : (!baseName || entry.name->endsWith(*baseName));
    if (inScope) found.push_back(i);
  }
  return found;
}

// Answers before returning: done gets either the objects or the error, and this method never
// throws for a missing base.
void LdifStore::search(const std::string& baseDn, SearchScope scope,
                       const std::vector<std::string>& objectClasses, SearchDone done) {
  const std::optional<std::vector<std::size_t>> found = matching(baseDn, scope, objectClasses);
  if (!found) {
    done({}, std::make_exception_ptr(
                 ControlError("Suchbasis nicht gefunden: " + baseDn + " (" + description() + ")")));
    return;
  }
  std::vector<DirectoryObject> objects;
  objects.reserve(found->size());
  for (std::size_t index : *found) objects.push_back(describe(index));
  done(std::move(objects), nullptr);
}

// Unlike search, a missing base throws. Each type is looked up once; an unknown attribute stays
// nullopt, which equals no type, so its list stays empty.
void LdifStore::findWithValues(const std::string& baseDn, SearchScope scope,
                               const std::vector<std::string>& objectClasses,
                               const std::vector<std::string>& attributes,
                               const std::function<void(FoundEntry&)>& each) {
  const std::optional<std::vector<std::size_t>> found = matching(baseDn, scope, objectClasses);
  if (!found) throw ControlError("Suchbasis nicht gefunden: " + baseDn + " (" + description() + ")");
  std::vector<std::optional<std::uint32_t>> types;
  for (const std::string& attribute : attributes) {
    const auto type = typeIndex_.find(foldCase(attribute));
    types.push_back(type == typeIndex_.end() ? std::nullopt : std::optional<std::uint32_t>(type->second));
  }
  for (std::size_t index : *found) {
    FoundEntry entry{describe(index), std::vector<std::vector<std::string>>(types.size())};
    const Entry& stored = entries_[index];
    for (const Value& value : stored.index)
      for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i] == value.type) entry.values[i].emplace_back(stored.values, value.begin, value.length);
    each(entry);
  }
}

}  // namespace nwclient
