// `wreck /s` on a display is a lock: the keeper (x11/keeper.h,
// wayland/wayland_keeper.h) takes the display, and each saver child runs the
// task on the keeper's screen.
#pragma once

#include <iosfwd>

#include "options.h"
#include "outputs.h"
#include "run.h"
#include "run_settings.h"

namespace wreck {

// The keeper of each display, with the saver as its child, again after a
// crash while the password protects the screen.
int runX11Lock(const Options& options, TaskEntry entry, const RunHooks& hooks,
               const RunSettings& settings, RunOutputs& outputs, std::ostream& err);
int runWaylandLock(const Options& options, TaskEntry entry, const RunHooks& hooks,
                   const RunSettings& settings, RunOutputs& outputs, std::ostream& err);

}  // namespace wreck
