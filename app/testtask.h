// A small Windows program of our own that `wreck` runs through the same path
// as the saver: it makes a window, starts a 10 ms timer, draws on every tick
// and ends on input. It exercises the machine (clock, input script,
// screenshots, recording, exit statuses, accounting) independently of the
// saver's own behaviour.
//
// Its command line picks what it does (any case):
//   exit N   returns N at once
//   leak     allocates a global block, never frees it, and returns 0
//   idle     a window and no timer: it only waits for input
//   keys     like the default, but the exit status is the virtual key that
//            ended it, or 200 + 1, 2, 3 for the left, right, middle button
//   type T   ends on Return with 1 when the characters typed before it
//            (WM_CHAR) were exactly T, else 0
//   other    (/s, empty, ...) a full-screen window over the desktop; any key
//            or button ends it with 0
//
// Tick k (k = 1, 2, ...) paints the screen column k - 1 (modulo the width)
// from top to bottom in the colour RGB(t, t >> 8, t >> 16) of the tick
// count t it was called with, so a screenshot shows when each tick fired.
#pragma once

#include "win16/windows.h"

INT TestTaskMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                 INT showCommand);

extern "C" {
LRESULT TESTWINDOWPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void TESTTIMERPROC(HWND window, UINT message, UINT timerId, DWORD systemTime);
}
