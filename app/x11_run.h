// A run of the task on an X11 host: what runX11 does for the configuration
// window and for an embedding program's window, and what each saver child of
// the lock does in the keeper's window.
#pragma once

#include <iosfwd>
#include <string>

#include "desktop_run.h"
#include "options.h"
#include "outputs.h"
#include "run.h"
#include "run_settings.h"
#include "x11/x11_host.h"

namespace wreck {

// Opens the host for `x11` (its title and size come from the options), runs
// the task with this command line, and turns how it ended into a status.
DesktopEnding runOnX11Host(const Options& options, host::X11Options x11,
                           const std::string& commandLine, TaskEntry entry, const RunHooks& hooks,
                           const RunSettings& settings, RunOutputs& outputs, std::ostream& err);

}  // namespace wreck
