#include "desktop_run.h"

#include <ostream>

#include "bounded_host.h"
#include "kernel/system.h"
#include "leak_report.h"
#include "stop_signals.h"
#include "task.h"

namespace wreck {

int withDesktopRun(const Options& options, const RunHooks& hooks, bool noPassword,
                   std::ostream& err,
                   const std::function<int(const RunSettings&, RunOutputs&)>& run) {
    std::string error;
    auto usage = [&err](const std::string& message) {
        err << "wreck: " << message << '\n';
        return kExitUsage;
    };
    RunOutputs outputs(
        {options.screenshot, options.record, hooks.frames, nullptr, options.duration}, err);
    if (!outputs.check(error)) return usage(error);
    RunSettings settings(options, noPassword);
    if (!settings.error().empty()) return usage(settings.error());
    return run(settings, outputs);
}

namespace {

// The exit status of a run the machine stopped, said why where it is worth
// saying.
int stoppedStatus(const host::DesktopHost& machine, bool kept, std::ostream& err) {
    switch (machine.stopReason()) {
        case host::StopReason::Signal:
            // SIGTERM and SIGINT are how a user, XScreenSaver or swayidle ends
            // a saver on a display: a clean end, with status 0. Under the
            // keeper it is the keeper that ends the lock; a saver child
            // stopped so is not the saver's own end, and says which signal
            // it was (the others that end a process come to the machine as
            // SIGTERM).
            if (!kept) return 0;
            return 128 + (stopSignal() != 0 ? stopSignal() : machine.stopSignal());
        // The embedding program took its window away: its way of ending us.
        case host::StopReason::WindowGone: return 0;
        case host::StopReason::Disconnected:
            err << "wreck: the Wayland compositor closed the connection\n";
            return kExitStopped;
        default: return kExitStopped;
    }
}

}  // namespace

DesktopEnding runOnDesktop(host::DesktopHost& machine, bool kept, const Options& options,
                           const std::string& commandLine, TaskEntry entry, const RunHooks& hooks,
                           const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    std::string error;
    if (!outputs.open(machine.framebuffer(), error)) {
        err << "wreck: " << error << '\n';
        return {kExitUsage, false};
    }
    BoundedHost bounded(machine, options.duration, outputs.frames(),
                        [&outputs] { return outputs.recordingFailed(); });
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
        runTask(system, entry, commandLine, false, leaksAreErrors(hooks), atEnd, err);
    outputs.finish(bounded.elapsed());
    // The saver's own end: WinMain returned, or the run was only as long as
    // asked. A stop by a signal or by the keeper's going is not.
    DesktopEnding ending{outcome.status, ran && (!outcome.stopped || bounded.stoppedByDuration())};
    if (outcome.failed) return ending;
    if (outcome.stopped) {
        if (bounded.stoppedByDuration()) {
            ending.status = kExitStopped;
            err << "wreck: stopped after " << bounded.elapsed() << " ms: the duration ran out\n";
        } else if (outputs.recordingFailed()) {
            ending.status = kExitOutputFailed;
            err << "wreck: stopped after " << bounded.elapsed()
                << " ms: the recording cannot go on\n";
        } else {
            ending.status = stoppedStatus(machine, kept, err);
        }
    }
    if (outputs.failed()) ending.status = kExitOutputFailed;
    return ending;
}

}  // namespace wreck
