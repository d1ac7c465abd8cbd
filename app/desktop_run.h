// What a run on a desktop's machine (X11 or Wayland) does once the machine is
// open: the outputs over its screen, the platform over it, the task, and the
// exit status of how the task ended.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "core/desktop_host.h"
#include "options.h"
#include "outputs.h"
#include "run.h"
#include "run_settings.h"

namespace wreck {

// How a run ended: its exit status, and whether that was the saver's own end
// (WinMain returned, or the duration ran out) rather than a stop.
struct DesktopEnding {
    int status = 0;
    bool own = false;
};

// Checks the outputs and the settings a run on a desktop asks for before any
// machine opens (a usage error when they are wrong), then `run`s with them.
// `noPassword`: another program's lock stands in for the saver's password.
int withDesktopRun(const Options& options, const RunHooks& hooks, bool noPassword,
                   std::ostream& err,
                   const std::function<int(const RunSettings&, RunOutputs&)>& run);

// Runs the task with this command line on `machine`, held to the options'
// duration. A stop that neither WinMain nor the duration made is the
// machine's doing (a signal, a window or a compositor gone); `kept` says the
// machine is a saver child under a keeper, for which a stop signal is no end
// of its own.
DesktopEnding runOnDesktop(host::DesktopHost& machine, bool kept, const Options& options,
                           const std::string& commandLine, TaskEntry entry, const RunHooks& hooks,
                           const RunSettings& settings, RunOutputs& outputs, std::ostream& err);

}  // namespace wreck
