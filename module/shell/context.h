// The module-wide record that the shell and the glitch display share, and the
// shell's entry points.
#pragma once

#include "win16/windows.h"

// Sizes of the text fields, in bytes, terminating NUL included.
#define SECTION_NAME_SIZE 40
#define KEY_PROTECTED_SIZE 22
#define INI_FILE_SIZE 13
#define PASSWORD_SECTION_SIZE 22
#define KEY_PASSWORD_SIZE 16
#define MESSAGE_TEXT_SIZE 255
#define CAPTION_SIZE 30
#define HELP_FILE_SIZE 13
#define SAVER_TITLE_SIZE 40

struct SaverContext {
    HINSTANCE instance;                           // the module instance
    HWND saverWindow;                             // the saver window, or the configuration dialog
    INT configMode;                               // nonzero while the configuration dialog runs
    UINT helpMessage;                             // the registered help message, 0 if none
    CHAR sectionName[SECTION_NAME_SIZE];          // "Screen Saver.WHOA!"
    CHAR keyProtected[KEY_PROTECTED_SIZE];        // "PWProtected"
    CHAR iniFile[INI_FILE_SIZE];                  // "control.ini"
    CHAR passwordSection[PASSWORD_SECTION_SIZE];  // "ScreenSaver"
    CHAR keyPassword[KEY_PASSWORD_SIZE];          // "Password"
    CHAR textMismatch[MESSAGE_TEXT_SIZE];         // the new passwords differ
    CHAR captionChangePassword[CAPTION_SIZE];     // "Change Password"
    CHAR textWrongOld[MESSAGE_TEXT_SIZE];         // the old password is wrong
    CHAR textNoHelp[MESSAGE_TEXT_SIZE];           // help cannot start
    CHAR helpFile[HELP_FILE_SIZE];                // "control.hlp"
    CHAR saverTitle[SAVER_TITLE_SIZE];            // "WHOA!"
    INT passwordProtected;                        // the "PWProtected" setting
    INT clearScreen;                              // the "Clear" setting

    // The shell's own values.
    FARPROC helpHookThunk;  // instance thunk of the F1 hook
    HOOKPROC nextHook;      // what SetWindowsHook returned for it
    INT cursorRecorded;     // nonzero once firstCursorPos holds a position
    POINT firstCursorPos;   // the first cursor position seen, on the screen
    INT closing;            // a close request is being decided or was granted
};

extern SaverContext saverContext;

INT WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, INT showCommand);
INT CreateSaverWindow(HINSTANCE instance, HINSTANCE previousInstance);
INT RunConfigureDialog(HINSTANCE instance, INT withOwner);
LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Exported procedures: the platform finds them by these names.
extern "C" {
LRESULT HELPMESSAGEFILTERHOOKFUNCTION(INT code, WPARAM wParam, LPARAM lParam);
}
