#include "desktop_run.h"

#include <ostream>

#include "bounded_host.h"
#include "kernel/system.h"
#include "leak_report.h"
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

DesktopEnding runOnDesktop(host::Host& machine, const Options& options,
                           const std::string& commandLine, TaskEntry entry, const RunHooks& hooks,
                           const RunSettings& settings, RunOutputs& outputs, std::ostream& err,
                           const std::function<int()>& stoppedStatus) {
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
        } else {
            ending.status = stoppedStatus();
        }
    }
    if (outputs.failed()) ending.status = kExitOutputFailed;
    return ending;
}

}  // namespace wreck
