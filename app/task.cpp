#include "task.h"

#include <csignal>
#include <ostream>
#include <vector>

#include "kernel/module.h"
#include "leak_report.h"
#include "stop_signals.h"
#include "user/task.h"
#include "win16/windows.h"

namespace wreck {

TaskOutcome runTask(win16::System& system, TaskEntry entry, const std::string& commandLine,
                    bool previousRuns, bool leaksAreErrors, const std::function<void()>& atEnd,
                    std::ostream& err) {
    TaskOutcome outcome;
    // What the platform tells the user goes where the run's own messages go.
    system.setReporter([&err](const std::string& line) { err << "wreck: " << line << '\n'; });
    std::string error;
    auto image = win16::embeddedModuleImage(error);
    HINSTANCE earlier =
        image && previousRuns ? win16::loadModule(system, *image, &error) : HINSTANCE{};
    HINSTANCE instance = image ? win16::loadModule(system, *image, &error) : HINSTANCE{};
    if (!instance) {
        err << "wreck: cannot load the program: " << error << '\n';
        outcome.failed = true;
        outcome.status = kExitSoftware;
        return outcome;
    }
    const HINSTANCE previous = win16::previousInstance(instance);

    // A stop signal that came before the machine listened for its own (while
    // the display was being opened) is given again: the machine hears it
    // too, and the task ends at its first wait through the same clean-up.
    if (const int early = stopSignal(); early != 0) std::raise(early);

    // WinMain may write into its command line, as Windows allowed.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    INT result = 0;
    try {
        result = entry(instance, previous, line.data(), SW_SHOWNORMAL);
    } catch (const win16::TaskStopped&) {
        outcome.stopped = true;
    }
    // The screen as the task left it, before the clean-up lets the desktop
    // repaint where its windows were.
    atEnd();

    // A task that ends by itself must have freed what it made; one that was
    // stopped is cleaned up first, as Windows cleans up a task it ends.
    std::vector<win16::LiveResource> left;
    if (!outcome.stopped) left = system.liveResources();
    try {
        win16::user::cleanUpTask();
    } catch (const win16::TaskStopped&) {
        // The task's own clean-up waited again; the machine has ended it.
    }
    if (outcome.stopped) win16::releaseInstanceThunks(instance);
    win16::unloadModule(system, instance);
    if (earlier) win16::unloadModule(system, earlier);
    if (outcome.stopped) left = system.liveResources();

    reportLeaks(left, err);
    if (!left.empty() && leaksAreErrors) {
        outcome.status = kExitSoftware;
        outcome.failed = true;
        return outcome;
    }
    // The exit status is the low byte of WinMain's 16-bit result.
    outcome.status = static_cast<uint8_t>(result);
    return outcome;
}

}  // namespace wreck
