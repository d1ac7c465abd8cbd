// The two machines a run takes place on. Each makes its host, the outputs
// and the platform over it, runs the task and turns how it ended into the
// exit status.
#pragma once

#include <iosfwd>

#include "options.h"
#include "run.h"

namespace wreck {

// The virtual machine: scripted input, virtual time, the demo recording.
int runHeadless(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err);
// The headless machine with several monitors, a child process each.
int runHeadlessMonitors(const Options& options, TaskEntry entry, const RunHooks& hooks,
                        std::ostream& err);

// The user's display: a window of ours, or one an embedding program gives.
// A display that cannot be used ends the run with kExitNoDisplay: never a
// headless run instead, which would leave a screen meant to be locked open.
int runX11(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err);

// A Wayland compositor: the saver under the keeper's layer surfaces, or the
// configuration's windows; as on X11, a compositor that cannot be used ends
// the run with kExitNoDisplay.
int runWayland(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err);

}  // namespace wreck
