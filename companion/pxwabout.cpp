// The PixieWare About library: AboutPixieWare(owner, title) shows a small
// modal About box with the title it was given, and returns when it closes.
#include "win16/windows.h"

namespace {

const WORD kAboutDialog = 100;
const INT kTitleControl = 101;

// The title handed to AboutPixieWare, for the dialog's first message.
LPCSTR pendingTitle;

HINSTANCE libraryInstance() {
    return GetModuleHandle("PXWABOUT");
}

}  // namespace

extern "C" BOOL ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG: {
            LPCSTR title = pendingTitle ? pendingTitle : "";
            SetWindowText(dialog, title);
            SetDlgItemText(dialog, kTitleControl, title);
            return TRUE;
        }
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) {
                EndDialog(dialog, 1);
                return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

extern "C" void AboutPixieWare(HWND owner, LPCSTR title) {
    HINSTANCE instance = libraryInstance();
    FARPROC thunk = MakeProcInstance((FARPROC)ABOUTDLGPROC, instance);
    if (!thunk) return;
    pendingTitle = title;
    DialogBox(instance, MAKEINTRESOURCE(kAboutDialog), owner, (DLGPROC)thunk);
    pendingTitle = nullptr;
    FreeProcInstance(thunk);
}
