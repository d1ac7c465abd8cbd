// Time as the X11 machine and the keeper keep it.
#pragma once

#include <cstdint>

namespace host::x11 {

// The system's monotonic clock in milliseconds, wrapping at 2^32 as
// GetTickCount does.
uint32_t monotonicMs();
// Sleeps, through signals.
void pauseMs(int ms);

}  // namespace host::x11
