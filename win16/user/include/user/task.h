// What the program that runs the task asks of USER around it.
#pragma once

#include "win16/wintypes.h"

namespace win16::user {

// Ends what the task left behind: destroys every window it still has (with
// their WM_DESTROY and WM_NCDESTROY, as DestroyWindow does), kills its timers,
// removes its hooks and forgets its queue, so the accounting comes out empty.
// Called after WinMain returns, or after it was ended by win16::TaskStopped.
// Safe to call more than once and on a system where USER was never used.
void cleanUpTask();

// The platform was told of a pen extension module: GetSystemMetrics(
// SM_PENWINDOWS) answers it from now on (0 before, as on a machine without).
void setPenModule(HINSTANCE module);

}  // namespace win16::user
