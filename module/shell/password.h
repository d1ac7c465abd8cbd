// The screen-saver password: its stored form, and the two dialogs that ask
// for it.
#pragma once

#include "win16/windows.h"

// Every buffer that holds a password, terminating NUL included.
#define PASSWORD_BUFFER_SIZE 21
#define PASSWORD_MAX_LENGTH 20

void EncodePassword(LPSTR text);
void ScramblePassword(LPSTR text);
INT MixPasswordByte(BYTE& byte, INT value);

INT AskPasswordToClose(HWND window);

extern "C" {
BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
