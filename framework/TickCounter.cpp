/*
 * Reads milliseconds from the monotonic clock, unless a test has installed a tick source, which
 * then answers instead.
 */
#include "framework/TickCounter.h"

#include <ctime>

namespace framework {
namespace {

TickSource& source() {
  static TickSource current;
  return current;
}

std::uint32_t systemTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms =
      static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Only the low 32 bits are kept, so the count wraps to 0 after 2^32 milliseconds.
  return static_cast<std::uint32_t>(ms);
}

}  // namespace

std::uint32_t tickCount() { return source() ? source()() : systemTicks(); }

TickSource setTickSource(TickSource next) {
  TickSource previous = std::move(source());
  source() = std::move(next);
  return previous;
}

}  // namespace framework
