#pragma once

#include "framework/ScopedHook.h"

#include <functional>

namespace framework {

// Handles every pending user-interface event, then returns: the form framework's
// Application.ProcessMessages, the one way long operations keep the window alive.
void processPendingEvents();

// Handles every pending event; when none is pending, waits for the next one to arrive and
// handles it. For waits on something that is delivered as an event.
void processEventsWaiting();

// Called at the start of every pump; tests use it to change the world between two steps
// of an operation. Returns the previous hook.
using PumpHook = std::function<void()>;
PumpHook setPumpHook(PumpHook hook);
using ScopedPumpHook = ScopedHook<PumpHook, &setPumpHook>;

}  // namespace framework
