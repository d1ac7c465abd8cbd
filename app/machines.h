// The two machines a run takes place on. Each makes its host, the outputs
// and the platform over it, runs the task and turns how it ended into the
// exit status.
#pragma once

#include <iosfwd>

#include "options.h"
#include "run.h"

namespace wreck {

// The virtual machine: scripted input, virtual time, the demo recording.
int runHeadless(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err);

// runX11's answer when the display cannot be used and the host was only
// the default: the run goes on headless.
constexpr int kFallBackToHeadless = -1;

// The user's display: a window of ours, or one an embedding program gives.
int runX11(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err);

}  // namespace wreck
