#pragma once

#include <utility>

namespace framework {

// Puts a hook in place for as long as the object lives, then puts back the one before it,
// also when a test ends early: no hook is left pointing at a dead test's variables.
template <class Hook, Hook (*Install)(Hook)>
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) : previous_(Install(std::move(hook))) {}
  ~ScopedHook() { Install(std::move(previous_)); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  Hook previous_;
};

}  // namespace framework
