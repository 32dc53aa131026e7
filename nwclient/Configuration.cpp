/*
 * Reads the client configuration, a TOML file of [[tree]] and [[volume]] tables, into a
 * Configuration. loadDefault finds the file from the environment, and load reads it. parse turns
 * the text into tree and volume settings through the Reader helpers, and checkVolumeFolders then
 * checks the volume folders on disk. Each problem becomes a ConfigurationError whose German
 * message names the file and, where known, the line. parse keeps case-folded name sets to reject
 * duplicates.
 */
#include "nwclient/Configuration.h"

#include "nwclient/SystemText.h"
#include "nwclient/Text.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace nwclient {
namespace {

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const toml::node* where, const std::string& what) const {
    std::ostringstream text;
    text << "Client-Konfiguration " << file_;
    if (where && where->source().begin.line) text << ", Zeile " << where->source().begin.line;
    text << ": " << what;
    throw ConfigurationError(text.str());
  }

  void onlyKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                const std::string& section) const {
    for (const auto& [key, value] : table) {
      bool ok = false;
      // Keys are compared exactly, so "Name" is rejected where "name" is expected. The first
      // unknown key stops reading.
      for (std::string_view k : known) ok = ok || key.str() == k;
      if (!ok) fail(&value, "unbekannter Schlüssel '" + std::string(key.str()) + "' in " + section);
    }
  }

  std::string text(const toml::table& table, std::string_view key, std::string fallback,
                   bool required = false) const {
    const toml::node* node = table.get(key);
    // A missing key falls back silently unless it is required. A key that is present but not a
    // string is an error even when optional, so a number is refused as text.
    if (!node) {
      if (required) fail(&table, "'" + std::string(key) + "' fehlt");
      return fallback;
    }
    const auto* value = node->as_string();
    if (!value) fail(node, "'" + std::string(key) + "' muss ein Text sein");
    return value->get();
  }

  bool flag(const toml::table& table, std::string_view key, bool fallback) const {
    const toml::node* node = table.get(key);
    if (!node) return fallback;
    const auto* value = node->as_boolean();
    if (!value) fail(node, "'" + std::string(key) + "' muss true oder false sein");
    return value->get();
  }

  int seconds(const toml::table& table, std::string_view key, int fallback) const {
    const toml::node* node = table.get(key);
    if (!node) return fallback;
    const auto* value = node->as_integer();
    // Accepts 1 to 3600 inclusive. Zero, negative numbers, floats and numbers written as text all
    // fail.
    if (!value || value->get() < 1 || value->get() > 3600)
      fail(node, "'" + std::string(key) + "' muss eine Zahl von Sekunden zwischen 1 und 3600 sein");
    return static_cast<int>(value->get());
  }

  const toml::array* tables(const toml::table& root, std::string_view key) const {
    const toml::node* node = root.get(key);
    if (!node) return nullptr;
    const auto* array = node->as_array();
    // A single [tree] table or a plain array is rejected. Only the [[tree]] form passes, which
    // lets parse treat each element as a table.
    if (!array || !array->is_array_of_tables())
      fail(node, "'" + std::string(key) + "' muss als [[" + std::string(key) + "]] stehen");
    return array;
  }

 private:
  std::string file_;
};

bool validName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:,") == std::string::npos;
}

std::string resolveLdifPath(const std::string& source, const std::string& file) {
  // substr(5) drops the "ldif:" prefix. A relative path is taken from the configuration file's
  // folder: "ldif:data/t.ldif" in /etc/nw/client.toml becomes "ldif:/etc/nw/data/t.ldif". ".."
  // parts are folded lexically, without touching the disk.
  std::filesystem::path path(source.substr(5));
  if (path.is_relative() && !file.empty()) path = std::filesystem::path(file).parent_path() / path;
  return "ldif:" + path.lexically_normal().string();
}

TreeConfig readTree(const Reader& reader, const toml::table& table) {
  reader.onlyKeys(table,
                  {"name", "source", "base", "bind_dn", "password_file", "starttls", "tls_ca_file", "timeout",
                   "home_attribute", "uid_attribute", "login_attribute"},
                  "[[tree]]");
  TreeConfig tree;
  tree.name = reader.text(table, "name", {}, true);
  if (!validName(tree.name))
    reader.fail(table.get("name"), "der Baumname darf nicht leer sein und kein \\ / : , enthalten");
  tree.source = reader.text(table, "source", {}, true);
  struct Scheme {
    const char* prefix;
    SourceKind kind;
  };
  constexpr Scheme schemes[] = {{"ldif:", SourceKind::LdifFile},
                                {"ldap://", SourceKind::Ldap},
                                {"ldaps://", SourceKind::Ldaps},
                                {"ldapi://", SourceKind::Ldapi}};
  const Scheme* scheme = nullptr;
  for (const Scheme& candidate : schemes)
    if (tree.source.rfind(candidate.prefix, 0) == 0) scheme = &candidate;
  // A bare "ldif:" names no file and is refused along with unknown schemes.
  if (!scheme || tree.source == "ldif:")
    reader.fail(table.get("source"), "'source' muss mit ldif:, ldap://, ldaps:// oder ldapi:// beginnen");
  tree.kind = scheme->kind;
  const bool ldif = tree.kind == SourceKind::LdifFile;
  tree.base = reader.text(table, "base", {});
  tree.bindDn = reader.text(table, "bind_dn", {});
  tree.passwordFile = reader.text(table, "password_file", {});
  tree.startTls = reader.flag(table, "starttls", false);
  tree.tlsCaFile = reader.text(table, "tls_ca_file", {});
  tree.timeoutSeconds = reader.seconds(table, "timeout", 15);
  // Absent keys keep the TreeConfig defaults for these attributes.
  tree.homeAttribute = reader.text(table, "home_attribute", tree.homeAttribute);
  tree.uidAttribute = reader.text(table, "uid_attribute", tree.uidAttribute);
  // login_attribute replaces the default list with exactly one attribute, and only when the key is
  // present.
  if (table.get("login_attribute")) tree.loginAttributes = {reader.text(table, "login_attribute", {})};
  // An LDIF tree is read from a file, so any connection setting on it is an error rather than
  // being ignored.
  if (ldif &&
      (!tree.bindDn.empty() || !tree.passwordFile.empty() || tree.startTls || !tree.tlsCaFile.empty()))
    reader.fail(&table, "bind_dn, password_file, starttls und tls_ca_file gelten nur für LDAP");
  // A password file without bind_dn passes; a bind_dn without a password file does not.
  if (!tree.bindDn.empty() && tree.passwordFile.empty())
    reader.fail(table.get("bind_dn"), "zu 'bind_dn' gehört ein 'password_file'");
  return tree;
}

VolumeConfig readVolume(const Reader& reader, const toml::table& table) {
  reader.onlyKeys(table, {"unc", "object", "path", "owner"}, "[[volume]]");
  VolumeConfig volume;
  volume.unc = reader.text(table, "unc", {}, true);
  // '\\FS1\USERS' splits into "", "", "FS1", "USERS", the two empty parts coming from the doubled
  // backslash. Any further part, such as a folder after the volume, makes the count wrong.
  const std::vector<std::string> parts = split(volume.unc, '\\');
  if (parts.size() != 4 || !parts[0].empty() || !parts[1].empty() || !validName(parts[2]) ||
      !validName(parts[3]))
    reader.fail(table.get("unc"), "'unc' muss die Form \\\\SERVER\\VOLUME haben");
  volume.server = parts[2];
  volume.volume = parts[3];
  volume.object = reader.text(table, "object", volume.server + "_" + volume.volume);
  // Home directory values name the volume object; the share is found by cutting the
  // object's name after the server's name and one separator.
  const std::size_t cut = volume.server.size() + 1;
  if (volume.object.size() <= cut ||
      !equalsIgnoringCase(volume.object.substr(0, volume.server.size()), volume.server) ||
      !equalsIgnoringCase(volume.object.substr(cut), volume.volume) ||
      volume.object.find_first_of("\\/:,") != std::string::npos)
    reader.fail(table.get("object") ? table.get("object") : &table,
                "der Name des Volume-Objekts muss aus Servername, einem Trennzeichen und "
                "Volume-Name bestehen (zum Beispiel " +
                    volume.server + "_" + volume.volume + ")");
  volume.path = reader.text(table, "path", {}, true);
  // The path's line is kept because checkVolumeFolders runs after parsing, when the TOML nodes are
  // gone.
  volume.line = table.get("path")->source().begin.line;
  // Only the leading slash is checked here; existence and folder type are checked later on disk.
  if (volume.path.empty() || volume.path.front() != '/')
    reader.fail(table.get("path"), "'path' muss ein absoluter Pfad sein");
  // Defaults to uid; any word other than uid or xattr fails.
  const std::string owner = reader.text(table, "owner", "uid");
  if (owner == "uid")
    volume.owner = OwnerMode::Uid;
  else if (owner == "xattr")
    volume.owner = OwnerMode::Xattr;
  else
    reader.fail(table.get("owner"), "'owner' muss \"uid\" oder \"xattr\" sein");
  return volume;
}

}  // namespace

std::optional<std::string> Configuration::defaultFile() {
  // A non-empty NWCLIENT_CONFIG wins outright; an empty one counts as unset.
  if (const char* explicitFile = std::getenv("NWCLIENT_CONFIG"); explicitFile && *explicitFile)
    return std::string(explicitFile);
  std::filesystem::path base;
  // Otherwise the XDG place is used, then .config under HOME. With neither variable set, no file
  // is looked for.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    return std::nullopt;
  return (base / "nwclient" / "client.toml").string();
}

// Describes both places in German for a message. The second names the XDG or HOME path that
// defaultFile would try, or says that neither variable is set.
std::string Configuration::searchedPlaces() {
  const char* named = std::getenv("NWCLIENT_CONFIG");
  std::string places =
      "$NWCLIENT_CONFIG (" + (named && *named ? std::string(named) : std::string("nicht gesetzt")) + ")";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> file;
  if (xdg && *xdg)
    file = (std::filesystem::path(xdg) / "nwclient" / "client.toml").string();
  else if (const char* home = std::getenv("HOME"); home && *home)
    file = (std::filesystem::path(home) / ".config" / "nwclient" / "client.toml").string();
  places += " und $XDG_CONFIG_HOME/nwclient/client.toml (" +
            (file ? *file : std::string("weder $XDG_CONFIG_HOME noch $HOME gesetzt")) + ")";
  return places;
}

Configuration Configuration::loadDefault() {
  const std::optional<std::string> file = defaultFile();
  if (!file) return {};
  const bool named = std::getenv("NWCLIENT_CONFIG") && *std::getenv("NWCLIENT_CONFIG");
  std::error_code error;
  // No place at all, or a default place without a file, gives an empty configuration instead of an
  // error. A failing existence check also counts as no file. An explicitly named file must exist,
  // because load then fails on it.
  if (!named && !std::filesystem::exists(*file, error)) return {};
  return load(*file);
}

Configuration Configuration::load(const std::string& file) {
  std::string problem;
  const std::optional<std::string> content = readRegularFile(file, problem);
  if (!content)
    throw ConfigurationError("Client-Konfiguration " + file + ": kann nicht gelesen werden: " + problem);
  Configuration config = parse(*content, file);
  // Disk checks run only for loaded files, after the whole text has parsed; parse alone touches no
  // folder.
  config.checkVolumeFolders();
  return config;
}

void Configuration::checkVolumeFolders() const {
  auto fail = [this](const VolumeConfig& volume, const std::string& what) {
    throw ConfigurationError("Client-Konfiguration " + file + ", Zeile " + std::to_string(volume.line) +
                             ": " + what);
  };
  std::vector<std::filesystem::path> folders;
  for (const VolumeConfig& volume : volumes) {
    std::error_code error;
    // Any error leaves a status that does not exist, so an unreachable path is reported as
    // missing.
    const std::filesystem::file_status status = std::filesystem::status(volume.path, error);
    if (!std::filesystem::exists(status))
      fail(volume, "der Ordner " + volume.path + " des Volumes " + volume.unc + " existiert nicht");
    if (!std::filesystem::is_directory(status))
      fail(volume, volume.path + " (Volume " + volume.unc + ") ist kein Ordner");
    // Canonical paths resolve symbolic links and relative parts, so two spellings of one folder
    // compare equal below.
    folders.push_back(std::filesystem::canonical(volume.path, error));
    if (error) fail(volume, volume.path + " (Volume " + volume.unc + "): " + error.message());
  }
  // A folder inside another volume's folder would be reached under two names, and a home
  // on one volume could hold the other.
  auto inside = [](const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // mismatch walks path components, not characters. /srv/a holds /srv/a/b but not /srv/ab, and
    // equal folders count as inside each other.
    const auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
  };
  // Each pair is checked once, and the error carries the line of the volume that comes later in
  // the file.
  for (std::size_t i = 0; i < volumes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (inside(folders[i], folders[j]) || inside(folders[j], folders[i]))
        fail(volumes[i], "die Ordner der Volumes " + volumes[j].unc + " (" + volumes[j].path + ") und " +
                             volumes[i].unc + " (" + volumes[i].path + ") liegen ineinander");
}

Configuration Configuration::parse(std::string_view text, const std::string& file) {
  Reader reader(file);
  toml::table root;
  try {
    root = toml::parse(text, file);
  } catch (const toml::parse_error& error) {
    std::string what(error.description());
    // A UNC path in double quotes reads its backslashes as escapes.
    if (asciiLower(what).find("escape") != std::string::npos)
      what +=
          " (Tipp: Texte mit \\, etwa UNC-Pfade, in einfache Anführungszeichen setzen: unc = "
          "'\\\\FS1\\USERS')";
    throw ConfigurationError("Client-Konfiguration " + file + ", Zeile " +
                             std::to_string(error.source().begin.line) + ": " + what);
  }
  // Only tree and volume may appear at the top level; a stray key fails before any table is read.
  reader.onlyKeys(root, {"tree", "volume"}, "der Datei");
  Configuration config;
  config.file = file;
  std::set<std::string> treeNames;
  if (const toml::array* trees = reader.tables(root, "tree")) {
    for (const toml::node& node : *trees) {
      TreeConfig tree = readTree(reader, *node.as_table());
      if (tree.kind == SourceKind::LdifFile) {
        // The stored source becomes the resolved "ldif:" path, and ldifFile becomes the same path
        // without the five-character prefix.
        tree.source = resolveLdifPath(tree.source, file);
        tree.ldifFile = tree.source.substr(5);
      }
      // Names are compared case-folded, so "Tree" and "TREE" count as the same tree.
      if (!treeNames.insert(foldCase(tree.name)).second)
        reader.fail(&node, "der Baum '" + tree.name + "' steht zweimal da");
      config.trees.push_back(std::move(tree));
    }
  }
  std::set<std::string> uncs, objects;
  if (const toml::array* volumes = reader.tables(root, "volume")) {
    for (const toml::node& node : *volumes) {
      VolumeConfig volume = readVolume(reader, *node.as_table());
      // The UNC path and the object name must each be unique after case folding.
      if (!uncs.insert(foldCase(volume.unc)).second)
        reader.fail(&node, "das Volume " + volume.unc + " steht zweimal da");
      if (!objects.insert(foldCase(volume.object)).second)
        reader.fail(&node, "das Volume-Objekt " + volume.object + " steht zweimal da");
      config.volumes.push_back(std::move(volume));
    }
  }
  return config;
}

}  // namespace nwclient
