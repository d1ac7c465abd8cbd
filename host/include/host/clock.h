// Time as the desktop machines and their keepers keep it.
#pragma once

#include <cstdint>

namespace host {

// The system's monotonic clock in milliseconds, wrapping at 2^32 as
// GetTickCount does.
uint32_t monotonicMs();
// Sleeps, through signals.
void pauseMs(int ms);

}  // namespace host
