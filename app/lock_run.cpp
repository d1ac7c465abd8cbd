// `wreck /s` on a display is a lock: the keeper (x11/keeper.h) takes the
// display, and each saver child runs the task in the keeper's window. Whether
// a child that died must be started again is the profile's say: "Password
// Protected" read as the saver reads it.
#include "x11/keeper.h"
#include "x11_run.h"

namespace wreck {

int runLock(const Options& options, TaskEntry entry, const RunHooks& hooks,
            const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    host::X11KeeperOptions keeper;
    keeper.mustHold = [&settings] { return passwordProtected(settings.directory()); };
    keeper.showDesktop = !settings.clearsScreen();
    keeper.saver = [&](const host::KeptScreen& screen) {
        host::X11Options x11;
        x11.mode = host::X11Options::Mode::Kept;
        x11.kept = &screen;
        const DesktopEnding ending =
            runOnX11Host(options, x11, options.commandLine, entry, hooks, settings, outputs, err);
        return host::SaverEnd{ending.status, ending.own};
    };
    return host::runX11Keeper(keeper, err);
}

}  // namespace wreck
