// A run on a Wayland compositor: `wreck /s` is the keeper's lock with the
// saver as its child, drawing for the keeper; anything else is configuration
// mode, each window of the task a window of the desktop.
#include <ostream>

#include "machines.h"

#ifdef WRECK_HAVE_WAYLAND
#include "desktop_run.h"
#include "wayland/wayland_host.h"
#include "wayland/wayland_keeper.h"
#endif

namespace wreck {

#ifdef WRECK_HAVE_WAYLAND
namespace {

DesktopEnding runOnWaylandHost(const Options& options, const host::WaylandOptions& wayland,
                               TaskEntry entry, const RunHooks& hooks, const RunSettings& settings,
                               RunOutputs& outputs, std::ostream& err) {
    host::Made<host::WaylandHost> opened = host::openWaylandHost(wayland);
    if (!opened.value) {
        err << "wreck: " << opened.error << '\n';
        return {kExitNoDisplay, false};
    }
    host::WaylandHost& machine = *opened.value;
    return runOnDesktop(
        machine, options, options.commandLine, entry, hooks, settings, outputs, err, [&] {
            if (machine.stopReason() == host::StopReason::Signal) {
                // A saver child stopped so is not the saver's own end;
                // the configuration dialog stopped so ends cleanly.
                return wayland.mode == host::WaylandOptions::Mode::Kept ? 128 + machine.stopSignal()
                                                                        : 0;
            }
            if (machine.stopReason() == host::StopReason::Disconnected)
                err << "wreck: the Wayland compositor closed the connection\n";
            return kExitStopped;
        });
}

int runWaylandWith(const Options& options, TaskEntry entry, const RunHooks& hooks,
                   const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    if (!isSaverSwitch(options.commandLine)) {
        host::WaylandOptions wayland;
        wayland.mode = host::WaylandOptions::Mode::Configure;
        return runOnWaylandHost(options, wayland, entry, hooks, settings, outputs, err).status;
    }

    // The saver is a lock: the keeper's, with the saver as its child. Whether
    // it locks at all, and whether a child that died must be started again,
    // is the profile's say.
    host::WaylandKeeperOptions keeper;
    keeper.protect = passwordProtected(settings.directory());
    // A saver that clears the screen first never shows the desktop: the
    // keeper need not take its picture, and covers sooner without.
    keeper.captureDesktop = !settings.clearsScreen();
    keeper.mustHold = [&settings] { return passwordProtected(settings.directory()); };
    keeper.saver = [&](const host::KeptScreen& screen) {
        host::WaylandOptions wayland;
        wayland.mode = host::WaylandOptions::Mode::Kept;
        wayland.kept = &screen;
        const DesktopEnding ending =
            runOnWaylandHost(options, wayland, entry, hooks, settings, outputs, err);
        return host::SaverEnd{ending.status, ending.own};
    };
    return host::runWaylandKeeper(keeper, err);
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
