// The glitch display: its per-run state, its life cycle and its tick.
#pragma once

#include "bitmap/offscreen.h"
#include "bitmap/packeddib.h"
#include "shell/scrnsave.h"
#include "win16/windows.h"

// Ticks a fake error box stays on the screen.
#define ERROR_BOX_HOLD_TICKS 30
// The period of the display's timer, in milliseconds.
#define TICK_MILLISECONDS 10

// One run of saver mode. Lives in one movable block, locked from
// DisplayStart to DisplayStop.
struct SaverState {
    INT screenWidth;           // the modulus of every random x
    INT screenHeight;          // the modulus of every random y
    INT holdTicks;             // ticks that only count down while a box is shown
    OffscreenBitmap snapshot;  // the screen as the first tick found it; 0 if not made
    INT snapshotTaken;         // nonzero once the snapshot holds the screen
    INT savedX;                // where the area under the box lies
    INT savedY;
    OffscreenBitmap savedArea;  // the area under the box; 0 when no box is shown
    PackedDib images[4];        // the fake error boxes, resources 100 to 103; 0 if not loaded
};

// The module's random source: a 32-bit state, 15-bit draws.
void RandomSeed(WORD seed);
INT RandomNext();

void SaverStart();
void SaverStop();
void DisplayStart(HINSTANCE instance, INT configMode);
void DisplayStop(INT configMode);
SaverState* GetSaverState();
void SetSaverState(SaverState* state);
void SaverTick();
LRESULT ConfigDefaultProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE when the platform could not store the setting.
BOOL WriteSetting(LPCSTR section, LPCSTR key, UINT value, LPCSTR file);

// Exported procedure: the platform finds it by this name.
extern "C" {
void TIMERPROC(HWND window, UINT message, UINT timerId, DWORD systemTime);
}
