// The task of a run: the program loaded, WinMain called, and what it leaves
// ended as Windows ends a task.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "kernel/system.h"
#include "run.h"

namespace wreck {

struct TaskOutcome {
    int status = 0;
    bool stopped = false;  // the machine ended it
    bool failed = false;   // the program could not be started, or leaked in a checking run
};

// Starts WinMain with `commandLine` and ends what it leaves: the task's
// windows, timers and hooks go the way Windows ends them when a task exits;
// anything else still allocated then is reported. With `previousRuns` the
// program is loaded twice and WinMain sees a previous instance, as when
// another saver already runs. `atEnd` runs once WinMain has returned or been
// stopped, before the clean-up draws.
TaskOutcome runTask(win16::System& system, TaskEntry entry, const std::string& commandLine,
                    bool previousRuns, bool leaksAreErrors, const std::function<void()>& atEnd,
                    std::ostream& err);

}  // namespace wreck
