// A run on a Wayland compositor: `wreck /s` is the keeper's lock with the
// saver as its child, drawing for the keeper; anything else is configuration
// mode, each window of the task a window of the desktop.
#include <ostream>

#include "machines.h"

#ifdef WRECK_HAVE_WAYLAND
#include "lock_run.h"
#include "wayland_run.h"
#endif

namespace wreck {

#ifdef WRECK_HAVE_WAYLAND

DesktopEnding runOnWaylandHost(const Options& options, const host::WaylandOptions& wayland,
                               TaskEntry entry, const RunHooks& hooks, const RunSettings& settings,
                               RunOutputs& outputs, std::ostream& err) {
    host::Made<host::WaylandHost> opened = host::openWaylandHost(wayland);
    if (!opened.value) {
        err << "wreck: " << opened.error << '\n';
        return {kExitNoDisplay, false};
    }
    return runOnDesktop(*opened.value, wayland.mode == host::WaylandOptions::Mode::Kept, options,
                        options.commandLine, entry, hooks, settings, outputs, err);
}

namespace {

int runWaylandWith(const Options& options, TaskEntry entry, const RunHooks& hooks,
                   const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    if (!isSaverSwitch(options.commandLine)) {
        host::WaylandOptions wayland;
        wayland.mode = host::WaylandOptions::Mode::Configure;
        wayland.scale = options.scale;
        return runOnWaylandHost(options, wayland, entry, hooks, settings, outputs, err).status;
    }

    // The saver is a lock: the keeper's, with the saver as its child.
    return runWaylandLock(options, entry, hooks, settings, outputs, err);
}

}  // namespace

int runWayland(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    return withDesktopRun(options, hooks, false, err,
                          [&](const RunSettings& settings, RunOutputs& outputs) {
                              return runWaylandWith(options, entry, hooks, settings, outputs, err);
                          });
}

#else

int runWayland(const Options&, TaskEntry, const RunHooks&, std::ostream& err) {
    err << "wreck: this build has no Wayland host (--host=headless runs without the display)\n";
    return kExitNoDisplay;
}

#endif

}  // namespace wreck
