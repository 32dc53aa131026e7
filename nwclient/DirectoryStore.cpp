#include "nwclient/DirectoryStore.h"

#include "nwclient/Text.h"

#include <future>

namespace nwclient {

std::optional<DirectoryObject> DirectoryStore::child(const std::string& parentDn,
                                                     const std::string& name) {
  for (DirectoryObject& object : children(parentDn))
    if (equalsIgnoringCase(object.name, name)) return std::move(object);
  return std::nullopt;
}

std::vector<DirectoryObject> DirectoryStore::searchNow(const std::string& baseDn, SearchScope scope,
                                                       const std::vector<std::string>& objectClasses) {
  auto result = std::make_shared<std::promise<std::vector<DirectoryObject>>>();
  std::future<std::vector<DirectoryObject>> answer = result->get_future();
  search(baseDn, scope, objectClasses,
         [result](std::vector<DirectoryObject> found, std::exception_ptr failure) {
           if (failure) result->set_exception(failure);
           else result->set_value(std::move(found));
         });
  return answer.get();
}

}  // namespace nwclient
