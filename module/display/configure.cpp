// The configuration dialog: the two settings, Set Password, About.
#include "display/saver.h"
#include "shell/context.h"
#include "shell/password.h"
#include "shell/resource_ids.h"

namespace {

// Runs the configuration dialog, whose procedure keeps the two check boxes in step with
// saverContext and writes both settings to the ini file on OK. Commands it does not finish itself
// go on to ConfigDefaultProc, which opens About and is where the dialog is ended. The display is
// started when the dialog opens and stopped when it is destroyed, so the two calls pair up however
// the dialog closes.
const char kAboutLibrary[] = "pxwabout.dll";
const char kAboutEntry[] = "AboutPixieWare";

typedef void (*ABOUTPROC)(HWND owner, LPCSTR title);

// The thunk must outlive the modal dialog, so it is freed after DialogBox returns. WM_NEXTDLGCTL
// with a nonzero low word takes a window handle, and so moves the focus to OK.
BOOL SetPassword(HWND dialog) {
    FARPROC thunk = MakeProcInstance((FARPROC)DLGCHANGEPASSWORD, saverContext.instance);
    if (!thunk) return FALSE;
    DialogBox(saverContext.instance, MAKEINTRESOURCE(DLG_CHANGE_PASSWORD), dialog, (DLGPROC)thunk);
    FreeProcInstance(thunk);
    SendMessage(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDOK), MAKELPARAM(1, 0));
    return TRUE;
}

void About(HWND dialog) {
    HINSTANCE library = LoadLibrary(kAboutLibrary);
    // LoadLibrary reports failure as a small error code rather than only as 0. The button is then
    // greyed, so a missing library is not asked for again.
    if ((UINT)library <= HINSTANCE_ERROR) {
        EnableWindow(GetDlgItem(dialog, IDC_ABOUT), FALSE);
        return;
    }
    ABOUTPROC entry = (ABOUTPROC)GetProcAddress(library, kAboutEntry);
    if (entry) entry(dialog, saverContext.saverTitle);
    // The entry's code goes away here, so it must have finished with its window by the time it
    // returns.
    FreeLibrary(library);
}

}  // namespace

extern "C" BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // Both fields are set before SaverStart, so whatever the start reads from the shared
            // record already describes this dialog.
            saverContext.saverWindow = dialog;
            saverContext.configMode = 1;
            SaverStart();
            SendDlgItemMessage(dialog, IDC_PASSWORD_PROTECTED, BM_SETCHECK,
                               (WPARAM)saverContext.passwordProtected, 0);
            SendDlgItemMessage(dialog, IDC_CLEAR_SCREEN, BM_SETCHECK,
                               (WPARAM)saverContext.clearScreen, 0);
            EnableWindow(GetDlgItem(dialog, IDC_SET_PASSWORD),
                         (BOOL)saverContext.passwordProtected);
            ConfigDefaultProc(dialog, message, wParam, lParam);
            return 0;
        case WM_DESTROY:
            SaverStop();
            ConfigDefaultProc(dialog, message, wParam, lParam);
            return 0;
        case WM_COMMAND:
            switch (wParam) {
                case IDC_CLEAR_SCREEN:
                    // The flip expects 0 or 1; the button is then set from the field, so the two
                    // agree.
                    saverContext.clearScreen ^= 1;
                    CheckDlgButton(dialog, IDC_CLEAR_SCREEN, (UINT)saverContext.clearScreen);
                    return 1;
                case IDC_PASSWORD_PROTECTED:
                    saverContext.passwordProtected ^= 1;
                    CheckDlgButton(dialog, IDC_PASSWORD_PROTECTED,
                                   (UINT)saverContext.passwordProtected);
                    EnableWindow(GetDlgItem(dialog, IDC_SET_PASSWORD),
                                 (BOOL)saverContext.passwordProtected);
                    return 1;
                case IDC_SET_PASSWORD: return SetPassword(dialog);
                case IDOK:
                    saverContext.passwordProtected =
                        (INT)IsDlgButtonChecked(dialog, IDC_PASSWORD_PROTECTED);
                    saverContext.clearScreen = (INT)IsDlgButtonChecked(dialog, IDC_CLEAR_SCREEN);
                    // Settings that could not be saved keep the dialog open:
                    // the platform has told the user why.
                    if (!WriteSetting(saverContext.sectionName, saverContext.keyProtected,
                                      (UINT)saverContext.passwordProtected, saverContext.iniFile) ||
                        !WriteSetting(saverContext.sectionName, "Clear",
                                      (UINT)saverContext.clearScreen, saverContext.iniFile))
                        return 1;
                    // Reached once both writes have succeeded; this call ends the dialog.
                    ConfigDefaultProc(dialog, message, wParam, lParam);
                    return 1;
                default: return (BOOL)ConfigDefaultProc(dialog, message, wParam, lParam);
            }
        default: ConfigDefaultProc(dialog, message, wParam, lParam); return 0;
    }
}

LRESULT ConfigDefaultProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
        case IDC_ABOUT: About(dialog); return 0;
        case IDOK:
        case IDCANCEL: EndDialog(dialog, 0); return 1;
        default: return 0;
    }
}

BOOL WriteSetting(LPCSTR section, LPCSTR key, UINT value, LPCSTR file) {
    // Five digits and the NUL: room for values up to 65535.
    CHAR text[6];
    wsprintf(text, "%u", value);
    return WritePrivateProfileString(section, key, text, file);
}

INT RegisterConfigClasses(HINSTANCE instance) {
    (void)instance;
    return 1;
}
