// A run on a Wayland compositor: `wreck /s` is the keeper's lock with the
// saver as its child, drawing for the keeper; anything else is configuration
// mode, each window of the task a window of the desktop.
#include <ostream>

#include "machines.h"

#ifdef WRECK_HAVE_WAYLAND
#include "bounded_host.h"
#include "kernel/system.h"
#include "leak_report.h"
#include "outputs.h"
#include "run_settings.h"
#include "task.h"
#include "wayland/wayland_host.h"
#endif

namespace wreck {

#ifdef WRECK_HAVE_WAYLAND
namespace {

struct WaylandEnding {
    int status = 0;
    bool own = false;  // WinMain returned, or the duration ran out
};

WaylandEnding runOnWaylandHost(const Options& options, const host::WaylandOptions& wayland,
                               TaskEntry entry, const RunHooks& hooks, const RunSettings& settings,
                               RunOutputs& outputs, std::ostream& err) {
    host::WaylandOpened opened = host::openWaylandHost(wayland);
    if (!opened.host) {
        err << "wreck: " << opened.error << '\n';
        return {kExitNoDisplay, false};
    }
    host::WaylandHost& machine = *opened.host;
    std::string error;
    if (!outputs.open(machine.framebuffer(), error)) {
        err << "wreck: " << error << '\n';
        return {kExitUsage, false};
    }
    BoundedHost bounded(machine, options.duration, outputs.frames());
    win16::System system(bounded);
    win16::CurrentSystem current(system);
    settings.apply(system);

    bool ran = false;
    auto atEnd = [&] {
        ran = true;
        if (auto* frames = outputs.frames())
            frames->frame(bounded.elapsed(), machine.framebuffer());
        outputs.takeScreenshot(machine.framebuffer());
    };
    const TaskOutcome outcome =
        runTask(system, entry, options.commandLine, false, leaksAreErrors(hooks), atEnd, err);
    outputs.finish(bounded.elapsed());
    WaylandEnding ending{outcome.status, ran && (!outcome.stopped || bounded.stoppedByDuration())};
    if (outcome.failed) return ending;
    if (outcome.stopped) {
        ending.status = kExitStopped;
        if (bounded.stoppedByDuration()) {
            err << "wreck: stopped after " << bounded.elapsed() << " ms: the duration ran out\n";
        } else if (machine.stopReason() == host::WaylandStopReason::Signal) {
            // A saver child stopped so is not the saver's own end; the
            // configuration dialog stopped so ends cleanly.
            ending.status =
                wayland.mode == host::WaylandOptions::Mode::Kept ? 128 + machine.stopSignal() : 0;
        } else if (machine.stopReason() == host::WaylandStopReason::Disconnected) {
            err << "wreck: the Wayland compositor closed the connection\n";
        }
    }
    if (outputs.failed()) ending.status = kExitOutputFailed;
    return ending;
}

}  // namespace

int runWayland(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    std::string error;
    auto usage = [&err](const std::string& message) {
        err << "wreck: " << message << '\n';
        return kExitUsage;
    };
    RunOutputs outputs(
        {options.screenshot, options.record, hooks.frames, nullptr, options.duration}, err);
    if (!outputs.check(error)) return usage(error);
    RunSettings settings(options, false);
    if (!settings.error().empty()) return usage(settings.error());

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
    keeper.saver = [&](const host::WaylandKeptScreen& screen) {
        host::WaylandOptions wayland;
        wayland.mode = host::WaylandOptions::Mode::Kept;
        wayland.kept = &screen;
        const WaylandEnding ending =
            runOnWaylandHost(options, wayland, entry, hooks, settings, outputs, err);
        return host::WaylandSaverEnd{ending.status, ending.own};
    };
    return host::runWaylandKeeper(keeper, err);
}

#else

int runWayland(const Options&, TaskEntry, const RunHooks&, std::ostream& err) {
    err << "wreck: this build has no Wayland host (--host=headless runs without the display)\n";
    return kExitNoDisplay;
}

#endif

}  // namespace wreck
