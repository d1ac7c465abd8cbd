// The system menu of a window, as the rest of USER uses it.
#pragma once

#include "win16/wintypes.h"

namespace win16::user {

// Whether a command of a window's system menu may run (a greyed Close does
// nothing).
bool systemCommandEnabled(HWND window, UINT command);
// The menu goes with its window.
void destroySystemMenu(HWND window);
// Shows a window's system menu under its system-menu box and runs it with the
// keyboard and the mouse; a chosen command is posted as WM_SYSCOMMAND. Opened
// by a press on the box (`byMouse`), a second press on the box soon after is
// the double click that closes the window: SC_CLOSE.
void trackSystemMenu(HWND window, bool byMouse);

}  // namespace win16::user
