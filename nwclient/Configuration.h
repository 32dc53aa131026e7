#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nwclient {

// A client configuration that cannot be used; the text names the file, the line and what
// is wrong.
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a tree's directory comes from, as its source's scheme says.
enum class SourceKind { LdifFile, Ldap, Ldaps, Ldapi };

struct TreeConfig {
  std::string name;
  std::string source;  // "ldif:PATH" or an ldap://, ldaps://, ldapi:// URL
  SourceKind kind = SourceKind::LdifFile;
  std::string ldifFile;  // the LDIF file's path (absolute), for LdifFile
  std::string base;      // DN below which the tree's top objects sit
  std::string bindDn;
  std::string passwordFile;
  bool startTls = false;
  std::string tlsCaFile;
  int timeoutSeconds = 15;
  std::string homeAttribute = "ndsHomeDirectory";
  std::string uidAttribute = "uidNumber";
  // Where a user's login name stands, for the system's user database when the uid
  // attribute is absent; after these the object's own name is tried.
  std::vector<std::string> loginAttributes{"uid", "sAMAccountName"};

  // TLS from the start (ldaps://) or by StartTLS.
  bool usesTls() const { return kind == SourceKind::Ldaps || startTls; }
};

enum class OwnerMode { Uid, Xattr };

struct VolumeConfig {
  std::string unc;  // \\SERVER\VOLUME
  std::string server;
  std::string volume;
  std::string object;  // the volume object's name: server, one separator, volume
  std::string path;    // the folder the volume is mounted on
  OwnerMode owner = OwnerMode::Uid;
  unsigned line = 0;  // where `path` stands in the file, for messages
};

struct Configuration {
  std::string file;  // where it was read from; empty for none
  std::vector<TreeConfig> trees;
  std::vector<VolumeConfig> volumes;

  // $NWCLIENT_CONFIG, else $XDG_CONFIG_HOME/nwclient/client.toml (~/.config/...).
  static std::optional<std::string> defaultFile();
  // Where defaultFile() looks, for a message that none was found.
  static std::string searchedPlaces();

  // No file at the default place is an empty configuration: no tree attached.
  static Configuration loadDefault();
  // Reads and parses the file, then checks what it names on this machine: every volume's
  // folder exists, and no two volumes' folders lie in each other.
  static Configuration load(const std::string& file);
  // The text alone; nothing on the machine is looked at.
  static Configuration parse(std::string_view text, const std::string& file);

 private:
  void checkVolumeFolders() const;
};

}  // namespace nwclient
