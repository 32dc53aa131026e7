// A "Home Directory" value through the resolution and the path parse over fixed volumes:
// what the run would walk is empty, or a folder strictly below a volume root, named
// without "." or "..", whose path on this machine lies below the volume's folder.
#include "nwclient/Client.h"
#include "nwclient/FullName.h"
#include "nwclient/NameForms.h"
#include "nwclient/OwnerRules.h"
#include "nwclient/Workstation.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

namespace {

std::shared_ptr<nwclient::Client> client() {
  static std::shared_ptr<nwclient::Client> made = [] {
    nwclient::Configuration config;
    for (auto [server, volume, object, path] :
         std::initializer_list<std::array<const char*, 4>>{{"FS1", "USERS", "FS1_USERS", "/srv/fs1/users"},
                                                           {"FS2", "DATA", "FS2-DATA", "/srv/fs2"},
                                                           {"S", "V", "S_V", "/v"}}) {
      nwclient::VolumeConfig v;
      v.server = server;
      v.volume = volume;
      v.object = object;
      v.unc = std::string("\\\\") + server + "\\" + volume;
      v.path = path;
      config.volumes.push_back(v);
    }
    auto made = std::make_shared<nwclient::Client>(config);
    nwclient::Workstation::setClient(made);
    return made;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::shared_ptr<nwclient::Client> volumes = client();
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::string path = nwclient::resolveHomePath(value);
  nwclient::volumeRoot(path);
  nwclient::toDottedName(value);
  if (path.empty() || nwclient::homePathProblem(path) != nwclient::HomeProblem::None) return 0;
  const std::optional<nwclient::UncPath> unc = nwclient::UncPath::parse(path);
  FUZZ_CHECK(unc && !unc->components.empty(), "a home lies below its volume");
  for (const std::string& component : unc->components) {
    FUZZ_CHECK(component != "." && component != "..", "no dot components");
    FUZZ_CHECK(!component.empty() && component.find('/') == std::string::npos &&
                   component.find('\0') == std::string::npos,
               "components are names");
  }
  const nwclient::Volume* volume = volumes->volume(unc->server, unc->volume);
  if (!volume) return 0;  // the walk finds no such volume and skips the user
  const std::string local = volume->localPath(path);
  const std::string root = volume->config().path + "/";
  FUZZ_CHECK(local.compare(0, root.size(), root) == 0 && local.size() > root.size(),
             "below the volume's folder");
  FUZZ_CHECK(local.find("/../") == std::string::npos && local.find("/./") == std::string::npos &&
                 local.substr(local.size() - 3) != "/.." && local.substr(local.size() - 2) != "/.",
             "the local path climbs nowhere");
  return 0;
}
