// The signals that end a run, as a run sees them: a request to end the task.
#pragma once

namespace wreck {

// SIGINT, SIGTERM and every other signal that would end the process by
// default (SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, ...) end a headless run
// as its duration would (the task is stopped and cleaned up, the outputs'
// temporary files removed); the exit status is 128 plus the signal. A
// signal ignored when the program started stays ignored. SIGXFSZ is
// ignored: a write past the file size limit fails, and says so.
void installStopSignals();

// The signal that asked the run to stop (the first of them), or 0.
int stopSignal();

}  // namespace wreck
