#pragma once

#include <exception>
#include <utility>

namespace framework {

// Shows the failure in the default error box. Never throws.
void handleException(std::exception_ptr failure) noexcept;

// Every event handler is entered through this guard, so that no exception ever
// unwinds through Qt's event dispatch: the failure is shown once and the program goes on.
template <class Handler>
void guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    handleException(std::current_exception());
  }
}

}  // namespace framework
