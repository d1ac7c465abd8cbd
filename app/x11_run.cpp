#include <ostream>

#include "machines.h"

#ifdef WRECK_HAVE_X11
#include "bounded_host.h"
#include "kernel/system.h"
#include "leak_report.h"
#include "task.h"
#include "x11_run.h"
#endif

namespace wreck {

#ifdef WRECK_HAVE_X11

X11Ending runOnX11Host(const Options& options, host::X11Options x11, const std::string& commandLine,
                       TaskEntry entry, const RunHooks& hooks, const RunSettings& settings,
                       RunOutputs& outputs, std::ostream& err) {
    host::X11Opened opened = host::openX11Host(x11);
    if (!opened.host) {
        err << "wreck: " << opened.error << '\n';
        return {kExitNoDisplay, false};
    }
    host::X11Host& x11Host = *opened.host;

    std::string error;
    if (!outputs.open(x11Host.framebuffer(), error)) {
        err << "wreck: " << error << '\n';
        return {kExitUsage, false};
    }
    BoundedHost bounded(x11Host, options.duration, outputs.frames());
    win16::System system(bounded);
    win16::CurrentSystem current(system);
    settings.apply(system);
    // In configuration mode the desktop is the user's own: only the task's
    // windows are shown, each in an X window of its own; the saver's screen
    // is the desktop the keeper captured.

    bool ran = false;
    auto atEnd = [&] {
        ran = true;
        if (auto* frames = outputs.frames())
            frames->frame(bounded.elapsed(), x11Host.framebuffer());
        outputs.takeScreenshot(x11Host.framebuffer());
    };
    const TaskOutcome outcome =
        runTask(system, entry, commandLine, false, leaksAreErrors(hooks), atEnd, err);
    outputs.finish(bounded.elapsed());
    // The saver's own end: WinMain returned, or the run was only as long as
    // asked. A stop by a signal or by the keeper's going is not.
    X11Ending ending{outcome.status, ran && (!outcome.stopped || bounded.stoppedByDuration())};
    if (outcome.failed) return ending;
    if (outcome.stopped) {
        ending.status = kExitStopped;
        if (bounded.stoppedByDuration()) {
            err << "wreck: stopped after " << bounded.elapsed() << " ms: the duration ran out\n";
        } else if (x11Host.stopReason() == host::X11StopReason::Signal) {
            // SIGTERM and SIGINT are how a user or XScreenSaver ends the
            // saver on a display: a clean end, with status 0. Under the
            // keeper it is the keeper that ends the lock; a saver child
            // stopped so is not the saver's own end.
            ending.status =
                x11.mode == host::X11Options::Mode::Kept ? 128 + x11Host.stopSignal() : 0;
        } else if (x11Host.stopReason() == host::X11StopReason::WindowGone) {
            // The embedding program took its window away: its way of ending us.
            ending.status = 0;
        }
    }
    if (outputs.failed()) ending.status = kExitOutputFailed;
    return ending;
}

int runX11(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    std::string error;
    auto usage = [&err](const std::string& message) {
        err << "wreck: " << message << '\n';
        return kExitUsage;
    };
    RunOutputs outputs(
        {options.screenshot, options.record, hooks.frames, nullptr, options.duration}, err);
    if (!outputs.check(error)) return usage(error);
    // Under an embedding program its own lock stands in for the password.
    RunSettings settings(options, options.embedded);
    if (!settings.error().empty()) return usage(settings.error());

    // The saver on a display of its own is a lock: the keeper's.
    if (!options.embedded && isSaverSwitch(options.commandLine))
        return runLock(options, entry, hooks, settings, outputs, err);

    host::X11Options x11;
    // An embedding program starts the saver without a command line.
    std::string commandLine = options.commandLine;
    if (options.embedded) {
        x11.mode = host::X11Options::Mode::Embedded;
        x11.windowId = options.windowId;
        if (commandLine.empty()) commandLine = "/s";
    } else {
        x11.mode = host::X11Options::Mode::Configure;
    }
    return runOnX11Host(options, x11, commandLine, entry, hooks, settings, outputs, err).status;
}

#else

int runX11(const Options&, TaskEntry, const RunHooks&, std::ostream& err) {
    err << "wreck: this build has no X11 host (--host=headless runs without the display)\n";
    return kExitNoDisplay;
}

#endif

}  // namespace wreck
