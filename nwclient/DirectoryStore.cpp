/*
 * Default behaviour for a DirectoryStore, built only on its abstract operations. child lists the
 * parent's children and hands them to pickChild, which resolves a name first by RDN value and then
 * by whole RDN. searchNow turns the callback-based search into a blocking call. findWithValues
 * runs that blocking search and then reads each asked-for attribute of each object with values(),
 * one read per object and attribute.
 */
#include "nwclient/DirectoryStore.h"

#include "nwclient/Text.h"

#include <future>

namespace nwclient {

std::optional<DirectoryObject> DirectoryStore::child(const std::string& parentDn, const std::string& name) {
  std::vector<DirectoryObject> listed = children(parentDn);
  return pickChild(listed, name);
}

std::optional<DirectoryObject> pickChild(std::vector<DirectoryObject>& siblings, const std::string& name) {
  std::optional<DirectoryObject> found;
  for (DirectoryObject& object : siblings) {
    // Every sibling is compared, so a second match is noticed. Only the first match is moved out
    // of `siblings`; the caller's vector is changed.
    if (!equalsIgnoringCase(object.name, name)) continue;
    // Two siblings with the value "same" make the plain name "same" ambiguous, so nothing is
    // returned; the caller must then pass "uid=same".
    if (found) return std::nullopt;  // the value names several: only the whole RDN tells
    found = std::move(object);
  }
  // Without '=' the name cannot be an RDN, so the value pass decides alone. When this pass found
  // nothing, nothing was moved, and the RDN pass below sees every sibling intact.
  if (found || name.find('=') == std::string::npos) return found;
  // A name given as the whole RDN ("uid=same"), or for a top object as its whole DN.
  const std::optional<DistinguishedName> given = DistinguishedName::parse(name);
  if (!given || given->empty()) return std::nullopt;
  for (DirectoryObject& object : siblings) {
    const std::optional<DistinguishedName> dn = object.parsed
                                                    ? std::optional<DistinguishedName>(*object.parsed)
                                                    : DistinguishedName::parse(object.dn);
    // A one-RDN name is compared with the leaf's key, so "UID=Same" matches an object
    // "uid=same,ou=x". A longer name must equal the object's whole key, which is how a top object
    // is named by its full DN.
    if (dn && !dn->empty() &&
        (given->size() == 1 ? dn->leafKey() == given->key() : dn->key() == given->key()))
      return std::move(object);
  }
  return std::nullopt;
}

std::vector<DirectoryObject> DirectoryStore::searchNow(const std::string& baseDn, SearchScope scope,
                                                       const std::vector<std::string>& objectClasses) {
  // The promise sits in a shared_ptr because std::function needs a copyable callable; every copy
  // of the callback then sets the same promise. The SearchDone contract calls it exactly once, and
  // a second call would throw.
  auto result = std::make_shared<std::promise<std::vector<DirectoryObject>>>();
  std::future<std::vector<DirectoryObject>> answer = result->get_future();
  search(baseDn, scope, objectClasses,
         [result](std::vector<DirectoryObject> found, std::exception_ptr failure) {
           if (failure)
             result->set_exception(failure);
           else
             result->set_value(std::move(found));
         });
  // Blocks until the callback runs, on whatever thread that is; a reported failure is rethrown
  // here.
  return answer.get();
}

void DirectoryStore::findWithValues(const std::string& baseDn, SearchScope scope,
                                    const std::vector<std::string>& objectClasses,
                                    const std::vector<std::string>& attributes,
                                    const std::function<void(FoundEntry&)>& each) {
  // The whole search completes before any attribute is read.
  for (DirectoryObject& object : searchNow(baseDn, scope, objectClasses)) {
    FoundEntry entry{std::move(object), {}};
    // values[i] holds the values of attributes[i], so the callback can index them by the order it
    // asked for.
    for (const std::string& attribute : attributes)
      entry.values.push_back(values(entry.object.dn, attribute));
    each(entry);
  }
}

}  // namespace nwclient
