/*
 * Holds one process-wide Client behind a mutex and creates it from the default configuration the
 * first time it is asked for.
 */
#include "nwclient/Workstation.h"

#include "nwclient/Client.h"

#include <mutex>

namespace nwclient {
namespace {

struct Current {
  std::mutex mutex;
  std::shared_ptr<Client> client;
};

Current& current() {
  static Current instance;
  return instance;
}

}  // namespace

std::shared_ptr<Client> Workstation::client() {
  Current& state = current();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Creation happens under the lock, so concurrent callers share one client. If it throws, nothing
  // is stored and the next call tries again.
  if (!state.client) state.client = Client::fromDefaultConfiguration();
  return state.client;
}

std::shared_ptr<Client> Workstation::clientIfStarted() noexcept {
  try {
    return client();
  } catch (...) {
    return nullptr;
  }
}

void Workstation::setClient(std::shared_ptr<Client> client) {
  Current& state = current();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.client = std::move(client);
}

}  // namespace nwclient
