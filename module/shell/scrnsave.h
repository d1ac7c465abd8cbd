// What the shell's client, the saver's own display, supplies: the window
// procedure of the saver window, the configuration dialog's procedure and the
// registration of the window classes that dialog uses. The shell calls them;
// the client defines them, as a screen-saver library declares its callbacks.
#pragma once

#include "win16/windows.h"

// Registers the window classes the configuration dialog needs; nonzero on
// success.
INT RegisterConfigClasses(HINSTANCE instance);

// Exported procedures: the platform finds them by these names.
extern "C" {
LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
