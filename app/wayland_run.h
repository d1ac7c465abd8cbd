// A run of the task on a Wayland host: what runWayland does for the
// configuration's windows, and what each saver child of the lock does in the
// keeper's memory.
#pragma once

#include <iosfwd>

#include "desktop_run.h"
#include "options.h"
#include "outputs.h"
#include "run.h"
#include "run_settings.h"
#include "wayland/wayland_host.h"

namespace wreck {

// Opens the host for `wayland`, runs the task with the options' command
// line, and turns how it ended into a status.
DesktopEnding runOnWaylandHost(const Options& options, const host::WaylandOptions& wayland,
                               TaskEntry entry, const RunHooks& hooks, const RunSettings& settings,
                               RunOutputs& outputs, std::ostream& err);

}  // namespace wreck
