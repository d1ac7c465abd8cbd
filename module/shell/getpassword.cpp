// The password prompt and its incorrect-password notice.
#include "shell/context.h"
#include "shell/password.h"
#include "shell/resource_ids.h"

namespace {

INT noticeShown;    // nonzero while the notice's DialogBox runs
INT noticeClosing;  // nonzero once the notice has been dismissed

void CentreOnScreen(HWND dialog) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    INT x = (INT)((INT)GetSystemMetrics(SM_CXSCREEN) / 2 + (INT)(frame.left - frame.right) / 2);
    INT y = (INT)((INT)GetSystemMetrics(SM_CYSCREEN) / 2 + (INT)(frame.top - frame.bottom) / 2);
    MoveWindow(dialog, x, y, (INT)(frame.right - frame.left), (INT)(frame.bottom - frame.top),
               FALSE);
}

void InitPrompt(HWND dialog) {
    HICON exclamation = LoadIcon(NULL, IDI_EXCLAMATION);
    SendDlgItemMessage(dialog, IDC_DIALOG_ICON, STM_SETICON, (WPARAM)exclamation, 0);
    SetWindowText(dialog, saverContext.saverTitle);
    CentreOnScreen(dialog);
    PostMessage(GetDlgItem(dialog, IDC_PASSWORD), EM_LIMITTEXT, PASSWORD_MAX_LENGTH, 0);
    ShowWindow(dialog, SW_SHOWNORMAL);
    EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
}

void ShowNotice(HWND dialog) {
    noticeShown = 1;
    HINSTANCE instance = (HINSTANCE)GetWindowWord(dialog, GWW_HINSTANCE);
    FARPROC thunk = MakeProcInstance((FARPROC)DLGINVALIDPASSWORD, instance);
    if (thunk) {
        DialogBox(instance, MAKEINTRESOURCE(DLG_INVALID_PASSWORD), dialog, (DLGPROC)thunk);
        FreeProcInstance(thunk);
    }
    noticeShown = 0;
}

BOOL CheckTypedPassword(HWND dialog) {
    CHAR typed[PASSWORD_BUFFER_SIZE];
    CHAR stored[PASSWORD_BUFFER_SIZE];
    GetDlgItemText(dialog, IDC_PASSWORD, typed, PASSWORD_BUFFER_SIZE);
    GetPrivateProfileString(saverContext.passwordSection, saverContext.keyPassword, "", stored,
                            PASSWORD_BUFFER_SIZE, saverContext.iniFile);
    EncodePassword(typed);
    if (lstrcmpi(stored, typed) == 0) {
        EndDialog(dialog, 1);
        return 1;
    }
    ShowNotice(dialog);
    EndDialog(dialog, 0);
    return 0;
}

}  // namespace

extern "C" BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
        case WM_ACTIVATE:
        case WM_ACTIVATEAPP:
        case WM_NCACTIVATE: return wParam == 0 && !noticeShown ? 1 : 0;
        case WM_INITDIALOG: InitPrompt(dialog); return 1;
        case WM_COMMAND:
            if (wParam == IDOK) return CheckTypedPassword(dialog);
            if (wParam == IDCANCEL) EndDialog(dialog, 0);
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam) {
                case SC_NEXTWINDOW:
                case SC_PREVWINDOW: return noticeShown ? 0 : (BOOL)(WORD)dialog;
                case SC_CLOSE:
                case SC_TASKLIST:
                case SC_HOTKEY: return 1;
            }
            return 0;
    }
    return 0;
}

extern "C" BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
        case WM_NCACTIVATE: return wParam == 0 && !noticeClosing ? 1 : 0;
        case WM_INITDIALOG:
            noticeClosing = 0;
            SendDlgItemMessage(dialog, IDC_DIALOG_ICON, STM_SETICON,
                               (WPARAM)LoadIcon(NULL, IDI_HAND), 0);
            ShowWindow(dialog, SW_SHOWNORMAL);
            SetWindowText(dialog, saverContext.saverTitle);
            return 1;
        case WM_COMMAND:
            noticeClosing = 1;
            EndDialog(dialog, 1);
            return 1;
        case WM_SYSCOMMAND:
            switch (wParam) {
                case SC_NEXTWINDOW:
                case SC_PREVWINDOW: return (BOOL)(WORD)dialog;
                case SC_TASKLIST:
                case SC_HOTKEY: return 1;
            }
            return 0;
    }
    return 0;
}
