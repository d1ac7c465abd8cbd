// Time and the stop signals, as the Wayland machines and the keeper keep them.
#pragma once

#include <cstdint>

namespace host::wayland {

// The system's monotonic clock in milliseconds, wrapping at 2^32 as
// GetTickCount does.
uint32_t monotonicMs();

// SIGTERM and SIGINT end a run cleanly: while an instance lives the handler
// only notes the signal and writes a byte into a pipe the loop polls; the
// previous handlers come back with the last instance.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal arrived.
    int fd() const;
    // Empties the pipe and gives the signal noted, 0 when none was.
    int take();
};

}  // namespace host::wayland
