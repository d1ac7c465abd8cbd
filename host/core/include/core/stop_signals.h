// SIGTERM and SIGINT end a run cleanly: the handler only notes the signal and
// writes a byte into a pipe that the machine's wait polls, so the task sees
// the stop at its next wait and the machine can let go of the display.
#pragma once

namespace host {

// Installs the handlers while at least one instance lives, and puts the
// previous ones back after the last.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The read end of the pipe: readable once a stop signal arrived.
    int fd() const;
    // Empties the pipe (so that poll does not keep waking) and gives the
    // signal that arrived, 0 when none did. The signal stays noted: every
    // machine of the process sees it.
    int take();
    // The signal noted so far, without touching the pipe.
    int pending() const;
};

}  // namespace host
