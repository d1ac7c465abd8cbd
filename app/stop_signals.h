// SIGINT and SIGTERM as a run sees them: a request to end the task.
#pragma once

namespace wreck {

// SIGINT and SIGTERM end a headless run as its duration would (the task is
// stopped and cleaned up); the exit status is 128 plus the signal.
void installStopSignals();

// The signal that asked the run to stop, or 0.
int stopSignal();

}  // namespace wreck
