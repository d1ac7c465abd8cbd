// The Change Password dialog: sets the first password, or changes or clears
// the stored one after checking the old one.
#include "shell/context.h"
#include "shell/password.h"
#include "shell/resource_ids.h"

namespace {

const DWORD kPasswordHelpContext = 9000;

CHAR storedPassword[PASSWORD_BUFFER_SIZE];  // read when the dialog opens; empty: first password
INT helpOpened;                             // the last help request's WinHelp result

struct ChangePasswordControls {
    HWND oldPassword;
    HWND newPassword;
    HWND retypePassword;
    HWND ok;
    HWND oldLabel;
    HWND newLabel;
    HWND retypeLabel;
} controls;

BOOL FirstPasswordMode() {
    return storedPassword[0] == 0;
}

void EnableNewPasswordFields(BOOL enable) {
    EnableWindow(controls.newPassword, enable);
    EnableWindow(controls.newLabel, enable);
    EnableWindow(controls.retypePassword, enable);
    EnableWindow(controls.retypeLabel, enable);
}

void InitChangePassword(HWND dialog) {
    controls.oldPassword = GetDlgItem(dialog, IDC_OLD_PASSWORD);
    controls.newPassword = GetDlgItem(dialog, IDC_NEW_PASSWORD);
    controls.retypePassword = GetDlgItem(dialog, IDC_RETYPE_PASSWORD);
    controls.ok = GetDlgItem(dialog, IDOK);
    controls.oldLabel = GetDlgItem(dialog, IDC_OLD_PASSWORD_LABEL);
    controls.newLabel = GetDlgItem(dialog, IDC_NEW_PASSWORD_LABEL);
    controls.retypeLabel = GetDlgItem(dialog, IDC_RETYPE_PASSWORD_LABEL);

    PostMessage(controls.oldPassword, EM_LIMITTEXT, PASSWORD_MAX_LENGTH, 0);
    PostMessage(controls.newPassword, EM_LIMITTEXT, PASSWORD_MAX_LENGTH, 0);
    PostMessage(controls.retypePassword, EM_LIMITTEXT, PASSWORD_MAX_LENGTH, 0);

    GetPrivateProfileString(saverContext.passwordSection, saverContext.keyPassword, "",
                            storedPassword, PASSWORD_BUFFER_SIZE, saverContext.iniFile);
    if (!FirstPasswordMode()) {
        EnableNewPasswordFields(FALSE);
        SetFocus(controls.oldPassword);
    } else {
        EnableWindow(controls.oldPassword, FALSE);
        EnableWindow(controls.oldLabel, FALSE);
        SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
        EnableWindow(controls.ok, FALSE);
        SetFocus(controls.newPassword);
    }
}

void QuitHelp(HWND dialog) {
    if (helpOpened) WinHelp(dialog, saverContext.helpFile, HELP_QUIT, 0);
}

void HelpRequest(HWND dialog) {
    helpOpened = WinHelp(dialog, saverContext.helpFile, HELP_CONTEXT, kPasswordHelpContext);
    if (!helpOpened) MessageBox(dialog, saverContext.textNoHelp, saverContext.saverTitle, MB_OK);
}

BOOL StoreNewPassword(HWND dialog) {
    CHAR oldPassword[PASSWORD_BUFFER_SIZE];
    CHAR newPassword[PASSWORD_BUFFER_SIZE];
    CHAR retyped[PASSWORD_BUFFER_SIZE];
    GetDlgItemText(dialog, IDC_OLD_PASSWORD, oldPassword, PASSWORD_BUFFER_SIZE);
    EncodePassword(oldPassword);
    GetDlgItemText(dialog, IDC_NEW_PASSWORD, newPassword, PASSWORD_BUFFER_SIZE);
    GetDlgItemText(dialog, IDC_RETYPE_PASSWORD, retyped, PASSWORD_BUFFER_SIZE);

    if (!FirstPasswordMode() && lstrcmpi(oldPassword, storedPassword) != 0) {
        MessageBox(dialog, saverContext.textWrongOld, saverContext.captionChangePassword,
                   MB_ICONHAND);
        SetDlgItemText(dialog, IDC_NEW_PASSWORD, "");
        SetDlgItemText(dialog, IDC_RETYPE_PASSWORD, "");
        SetDlgItemText(dialog, IDC_OLD_PASSWORD, "");
        SetFocus(controls.oldPassword);
        return 0;
    }
    if (lstrcmpi(newPassword, retyped) != 0) {
        MessageBox(dialog, saverContext.textMismatch, saverContext.captionChangePassword,
                   MB_ICONHAND);
        SetDlgItemText(dialog, IDC_NEW_PASSWORD, "");
        SetDlgItemText(dialog, IDC_RETYPE_PASSWORD, "");
        SetFocus(controls.newPassword);
        return 0;
    }
    EncodePassword(newPassword);
    // A password that could not be stored is no new password: the platform
    // has told the user why, and the dialog stays open for another try or
    // for Cancel.
    if (!WritePrivateProfileString(saverContext.passwordSection, saverContext.keyPassword,
                                   newPassword, saverContext.iniFile)) {
        SetFocus(controls.newPassword);
        return 0;
    }
    EndDialog(dialog, 1);
    QuitHelp(dialog);
    return 1;
}

void OldPasswordChanged(HWND dialog) {
    CHAR text[PASSWORD_BUFFER_SIZE];
    GetDlgItemText(dialog, IDC_OLD_PASSWORD, text, PASSWORD_BUFFER_SIZE);
    EnableNewPasswordFields(text[0] != 0);
}

void NewPasswordChanged(HWND dialog) {
    CHAR text[PASSWORD_BUFFER_SIZE];
    GetDlgItemText(dialog, IDC_NEW_PASSWORD, text, PASSWORD_BUFFER_SIZE);
    if (!FirstPasswordMode()) {
        EnableWindow(controls.ok, TRUE);
        return;
    }
    SendMessage(dialog, DM_SETDEFID, text[0] ? IDOK : IDCANCEL, 0);
    EnableWindow(controls.ok, text[0] != 0);
}

}  // namespace

extern "C" BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        InitChangePassword(dialog);
        return 0;
    }
    if (message == WM_COMMAND) {
        switch (wParam) {
            case IDC_HELP: HelpRequest(dialog); return 0;
            case IDOK: return StoreNewPassword(dialog);
            case IDCANCEL:
                EndDialog(dialog, 0);
                QuitHelp(dialog);
                return 0;
            case IDC_OLD_PASSWORD: OldPasswordChanged(dialog); return 0;
            case IDC_NEW_PASSWORD: NewPasswordChanged(dialog); return 0;
        }
        return 0;
    }
    if (saverContext.helpMessage && message == saverContext.helpMessage) {
        HelpRequest(dialog);
        return 0;
    }
    return 0;
}
