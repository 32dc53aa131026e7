#pragma once

#include "framework/ScopedHook.h"

#include <cstdint>
#include <functional>

namespace framework {

// Milliseconds since some fixed point, as a 32-bit number that wraps about every 49.7 days.
std::uint32_t tickCount();

// Tests replace the counter (to cross a wrap, say); an empty function restores the system's.
using TickSource = std::function<std::uint32_t()>;
TickSource setTickSource(TickSource source);
using ScopedTickSource = ScopedHook<TickSource, &setTickSource>;

}  // namespace framework
