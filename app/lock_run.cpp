// The keepers' terms are the profile's say: whether a child that died must
// be started again is "Password Protected" read as the saver reads it, and
// each child runs the task on a host made with the screen it is given.
#include "lock_run.h"

#include <functional>

#include "wayland/wayland_keeper.h"
#include "wayland_run.h"
#include "x11/keeper.h"
#include "x11_run.h"

namespace wreck {

namespace {

// Fills in what every keeper is told: `runHost` runs the task on the host
// for one screen.
void setTerms(host::KeeperTerms& terms, const RunSettings& settings,
              std::function<DesktopEnding(const host::KeptScreen&)> runHost) {
    terms.mustHold = [&settings] { return passwordProtected(settings.directory()); };
    terms.saver = [runHost = std::move(runHost)](const host::KeptScreen& screen) {
        const DesktopEnding ending = runHost(screen);
        return host::SaverEnd{ending.status, ending.own};
    };
}

}  // namespace

int runX11Lock(const Options& options, TaskEntry entry, const RunHooks& hooks,
               const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    host::X11KeeperOptions keeper;
    keeper.showDesktop = !settings.clearsScreen();
    keeper.scale = options.scale;
    setTerms(keeper, settings, [&](const host::KeptScreen& screen) {
        host::X11Options x11;
        x11.mode = host::X11Options::Mode::Kept;
        x11.kept = &screen;
        return runOnX11Host(options, x11, options.commandLine, entry, hooks, settings, outputs,
                            err);
    });
    return host::runX11Keeper(keeper, err);
}

int runWaylandLock(const Options& options, TaskEntry entry, const RunHooks& hooks,
                   const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    host::WaylandKeeperOptions keeper;
    // Whether it locks at all is the profile's say too: a lock needs a
    // compositor that keeps the input to it.
    keeper.protect = passwordProtected(settings.directory());
    // A saver that clears the screen first never shows the desktop: the
    // keeper need not take its picture, and covers sooner without.
    keeper.captureDesktop = !settings.clearsScreen();
    keeper.scale = options.scale;
    setTerms(keeper, settings, [&](const host::KeptScreen& screen) {
        host::WaylandOptions wayland;
        wayland.mode = host::WaylandOptions::Mode::Kept;
        wayland.kept = &screen;
        return runOnWaylandHost(options, wayland, entry, hooks, settings, outputs, err);
    });
    return host::runWaylandKeeper(keeper, err);
}

}  // namespace wreck
