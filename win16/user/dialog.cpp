// The dialog manager: dialogs made from DIALOG templates, their modal loop,
// the keyboard interface, DefDlgProc and the dialog-item helpers.
#include "dialog.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "controls.h"
#include "dialog_template.h"
#include "look.h"
#include "rect.h"
#include "sysmenu.h"
#include "user_state.h"

namespace win16::user {

namespace {

bool isPushButton(HWND window) {
    LRESULT code = SendMessage(window, WM_GETDLGCODE, 0, 0);
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// A control's own WS_VISIBLE, not IsWindowVisible: while WM_INITDIALOG runs
// the dialog itself is still hidden, and the control it offers must be found.
bool canTakeFocus(HWND control) {
    return (GetWindowLong(control, GWL_STYLE) & WS_VISIBLE) && IsWindowEnabled(control);
}

bool isTabStop(HWND control) {
    return (GetWindowLong(control, GWL_STYLE) & WS_TABSTOP) != 0;
}
bool isGroupStart(HWND control) {
    return (GetWindowLong(control, GWL_STYLE) & WS_GROUP) != 0;
}

// The control of a dialog that holds `window` (the window itself, or the
// child of the dialog it lies in).
HWND controlOf(HWND dialog, HWND window) {
    while (window && window != dialog) {
        HWND parent = GetParent(window);
        if (parent == dialog) return window;
        window = parent;
    }
    return NULL;
}

// Whether a control paints the whole of its window, so that the dialog's
// background need not be under it: not a group box or a static frame, which
// draw their lines over it, nor a control of a class we do not know.
bool fillsItsBackground(HWND control) {
    CHAR name[16];
    GetClassName(control, name, sizeof name);
    const UINT type = (UINT)(GetWindowLong(control, GWL_STYLE) & 0x0F);
    if (!lstrcmpi(name, "BUTTON")) return type != BS_GROUPBOX;
    if (!lstrcmpi(name, "STATIC"))
        return type != SS_BLACKFRAME && type != SS_GRAYFRAME && type != SS_WHITEFRAME;
    return !lstrcmpi(name, "EDIT");
}

WORD defaultButtonId(HWND dialog, const DialogData& data) {
    if (data.defaultIdSet) return data.defaultId;
    for (HWND control : data.controls)
        if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
            return (WORD)GetDlgCtrlID(control);
    (void)dialog;
    return 0;
}

// The default border goes to the focused push button, or to the default
// button when the focus is on a control that is not a push button.
void updateDefaultBorder(HWND dialog, DialogData& data, HWND focus) {
    const WORD defaultId = defaultButtonId(dialog, data);
    HWND bordered = (focus && isPushButton(focus)) ? focus : GetDlgItem(dialog, (INT)defaultId);
    for (HWND control : data.controls) {
        if (!isPushButton(control)) continue;
        const bool isDefaultLook = (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
        const bool wanted = control == bordered;
        if (isDefaultLook != wanted)
            SendMessage(control, BM_SETSTYLE, wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
    // Remember the template's default once, so that moving the border about
    // does not lose which button Enter presses.
    if (!data.defaultIdSet) {
        data.defaultId = defaultId;
        data.defaultIdSet = true;
    }
}

HWND firstTabStop(const DialogData& data) {
    for (HWND control : data.controls)
        if (isTabStop(control) && canTakeFocus(control)) return control;
    return NULL;
}

void measureBaseUnits(DialogData& data) {
    HDC dc = GetDC(NULL);
    HGDIOBJ previous = data.font ? SelectObject(dc, data.font) : HGDIOBJ();
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    DWORD extent = GetTextExtent(dc, kLetters, 52);
    if (data.font) SelectObject(dc, previous);
    ReleaseDC(NULL, dc);
    const int width = LOWORD(extent);
    if (width > 0) data.baseX = (INT)((width + 26) / 52);
    if (metrics.tmHeight > 0) data.baseY = metrics.tmHeight;
}

// Dialog units to pixels: multiply before dividing.
INT toPixelsX(const DialogData& data, int dlu) {
    return (INT)(dlu * data.baseX / 4);
}
INT toPixelsY(const DialogData& data, int dlu) {
    return (INT)(dlu * data.baseY / 8);
}

std::optional<DialogTemplate> loadTemplate(HINSTANCE instance, LPCSTR name) {
    HRSRC found = FindResource(instance, name, MAKEINTRESOURCE(RT_DIALOG));
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(instance, found);
    if (!loaded) return std::nullopt;
    const void* bytes = LockResource(loaded);
    std::optional<DialogTemplate> parsed;
    if (bytes)
        parsed = parseDialogTemplate(
            std::span(static_cast<const std::byte*>(bytes), SizeofResource(instance, found)));
    FreeResource(loaded);
    return parsed;
}

struct PendingDialog {
    DLGPROC procedure;
};

// The dialog window's frame around a client area of the given size.
void sizeToClient(HWND dialog, INT x, INT y, INT width, INT height) {
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    const INT frameX = (INT)((window.right - window.left) - (client.right - client.left));
    const INT frameY = (INT)((window.bottom - window.top) - (client.bottom - client.top));
    MoveWindow(dialog, x, y, (INT)(width + frameX), (INT)(height + frameY), FALSE);
}

}  // namespace

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCT* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        DialogData& data = dialogManager().add(dialog);
        if (create && create->lpCreateParams)
            data.procedure = static_cast<const PendingDialog*>(create->lpCreateParams)->procedure;
    }
    return DefDlgProc(dialog, message, wParam, lParam);
}

void dialogBaseUnits(HFONT font, INT& baseX, INT& baseY) {
    DialogData data;
    data.font = font;
    measureBaseUnits(data);
    baseX = data.baseX;
    baseY = data.baseY;
}

DialogManager::DialogManager(System& system) {
    (void)system;
    clickMessage_ = RegisterWindowMessage("WreckDialogClick");
}

DialogData* DialogManager::find(HWND dialog) {
    auto found = dialogs_.find(dialog.value());
    return found == dialogs_.end() ? nullptr : &found->second;
}

DialogManager& dialogManager() {
    return System::current().part<DialogManager>();
}

// Shows a dialog with all its controls drawn: controls that took the focus or
// a check while the dialog was hidden are drawn again once it shows.
void showDialog(HWND dialog) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    // Showing it may already have drawn the focused control (the focus comes
    // back to it with the activation) before the dialog erased its own
    // background over it: every control is drawn again, frame and all, after
    // the dialog.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SetWindowPos(child, NULL, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        InvalidateRect(child, NULL, TRUE);
    }
    UpdateWindow(dialog);
}

HWND createDialogWindow(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam) {
    std::optional<DialogTemplate> dialogTemplate = loadTemplate(instance, templateName);
    if (!dialogTemplate) return NULL;
    return createDialogFromTemplate(*dialogTemplate, instance, owner, procedure, initParam);
}

HWND createDialogFromTemplate(const DialogTemplate& tpl, HINSTANCE instance, HWND owner,
                              DLGPROC procedure, LPARAM initParam) {
    registerControlClasses();

    DWORD exStyle = tpl.exStyle;
    if (tpl.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    const DWORD style = tpl.style & ~(DWORD)WS_VISIBLE;
    const char* className = tpl.className.empty() ? kDialogClass : tpl.className.c_str();

    PendingDialog pending{procedure};
    // Made at a size with room for its frame, so that the frame can be
    // measured and the client area given the template's size.
    HWND dialog = CreateWindowEx(exStyle, className, tpl.caption.c_str(), style, 0, 0, 200, 200,
                                 owner, NULL, instance, &pending);
    if (!dialog) return NULL;
    DialogData* data = dialogManager().find(dialog);
    if (!data) {
        DestroyWindow(dialog);
        return NULL;
    }

    if (tpl.style & DS_SETFONT) {
        LOGFONT font{};
        font.lfHeight = (INT) - ((tpl.pointSize * 96 + 36) / 72);
        // Windows 3.1 made dialog fonts bold; later versions needed DS_3DLOOK for
        // the light weight.
        font.lfWeight = FW_BOLD;
        lstrcpyn(font.lfFaceName, tpl.faceName.c_str(), LF_FACESIZE);
        data->font = CreateFontIndirect(&font);
        data->ownsFont = data->font != NULL;
    }
    measureBaseUnits(*data);

    // The template's rectangle is the client area, from the owner's client
    // origin (the screen's with DS_ABSALIGN). Without an owner it is from
    // the top left of the monitor the pointer is on: where the user looks.
    POINT origin{0, 0};
    if (owner && !(tpl.style & DS_ABSALIGN)) {
        ClientToScreen(owner, &origin);
    } else if (!owner) {
        const Rect monitor = monitorOfPointer();
        origin = {(INT)monitor.left, (INT)monitor.top};
    }
    sizeToClient(dialog, (INT)(origin.x + toPixelsX(*data, tpl.x)),
                 (INT)(origin.y + toPixelsY(*data, tpl.y)), toPixelsX(*data, tpl.cx),
                 toPixelsY(*data, tpl.cy));
    if (data->font) SendMessage(dialog, WM_SETFONT, (WPARAM)(WORD)data->font, FALSE);

    for (const DialogItemTemplate& item : tpl.items) {
        std::string text = item.text;
        if (item.textOrdinal) text = "#" + std::to_string(*item.textOrdinal);
        HWND control = CreateWindowEx(
            item.exStyle, item.className.c_str(), text.c_str(), item.style | WS_CHILD,
            toPixelsX(*data, item.x), toPixelsY(*data, item.y), toPixelsX(*data, item.cx),
            toPixelsY(*data, item.cy), dialog, (HMENU)item.id, instance, NULL);
        // A dialog whose control cannot be made is not made at all.
        data = dialogManager().find(dialog);
        if (!control || !data) {
            DestroyWindow(dialog);
            return NULL;
        }
        data->controls.push_back(control);
        if (data->font) SendMessage(control, WM_SETFONT, (WPARAM)(WORD)data->font, FALSE);
    }

    HWND first = firstTabStop(*data);
    const LRESULT setFocus = SendMessage(dialog, WM_INITDIALOG, (WPARAM)(WORD)first, initParam);
    data = dialogManager().find(dialog);
    if (!data) return NULL;  // destroyed by its own procedure
    if (setFocus) {
        // The procedure may have disabled the control offered to it.
        HWND target = (first && canTakeFocus(first)) ? first : firstTabStop(*data);
        if (target) setDialogFocus(dialog, target, true);
    } else {
        // The procedure set the focus itself; it stays there when the dialog
        // shows and takes the activation.
        HWND focus = controlOf(dialog, GetFocus());
        if (focus) data->savedFocus = focus;
        updateDefaultBorder(dialog, *data, focus);
    }
    if ((tpl.style & WS_VISIBLE) && !data->ended) showDialog(dialog);
    return dialog;
}

INT runModalDialog(HWND dialog, HWND owner, UINT filterCode) {
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    DialogData* data = dialogManager().find(dialog);
    if (data && !data->ended && !IsWindowVisible(dialog)) showDialog(dialog);

    MSG msg;
    while ((data = dialogManager().find(dialog)) != nullptr && !data->ended) {
        if (!GetMessage(&msg, NULL, 0, 0)) {
            // The task is quitting: leave the dialog and let the outer loop
            // see the quit message too.
            PostQuitMessage((INT)msg.wParam);
            break;
        }
        if (CallMsgFilter(&msg, (INT)filterCode)) continue;
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    data = dialogManager().find(dialog);
    const INT result = data ? data->result : 0;
    // The owner is enabled before the dialog goes, so it takes the activation.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

void setDialogFocus(HWND dialog, HWND control, bool selectText) {
    DialogData* data = dialogManager().find(dialog);
    if (!data || !control) return;
    if (selectText && (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SetFocus(control);
    data = dialogManager().find(dialog);
    if (!data) return;
    data->savedFocus = control;
    updateDefaultBorder(dialog, *data, control);
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

INT DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure) {
    return DialogBoxParam(instance, templateName, owner, procedure, 0);
}

INT DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                   LPARAM initParam) {
    HWND dialog = createDialogWindow(instance, templateName, owner, procedure, initParam);
    if (!dialog) return -1;
    return runModalDialog(dialog, owner, MSGF_DIALOGBOX);
}

HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure) {
    return CreateDialogParam(instance, templateName, owner, procedure, 0);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                       LPARAM initParam) {
    return createDialogWindow(instance, templateName, owner, procedure, initParam);
}

void EndDialog(HWND dialog, INT result) {
    DialogData* data = dialogManager().find(dialog);
    if (!data) return;
    data->ended = true;
    data->result = result;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogData* data = dialogManager().find(dialog);
    if (data && data->procedure) {
        SetWindowLong(dialog, DWL_MSGRESULT, 0);
        BOOL handled = data->procedure(dialog, message, wParam, lParam);
        if (handled) {
            switch (message) {
                case WM_CTLCOLOR:
                case WM_COMPAREITEM:
                case WM_VKEYTOITEM:
                case WM_CHARTOITEM:
                case WM_QUERYDRAGICON:
                case WM_INITDIALOG: return handled;
            }
            // What the procedure left in DWL_MSGRESULT: 0 unless it set it, so
            // a procedure that handles WM_NCACTIVATE keeps the activation.
            return IsWindow(dialog) ? GetWindowLong(dialog, DWL_MSGRESULT) : 0;
        }
        data = dialogManager().find(dialog);
    }

    switch (message) {
        case WM_ERASEBKGND: {
            // The controls are left out: each fills its own background, and one
            // that painted itself before the dialog's first paint (its focus
            // moved as the dialog showed) must not be wiped by this erase.
            HDC dc = (HDC)wParam;
            const INT saved = SaveDC(dc);
            for (HWND child = GetWindow(dialog, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if (!IsWindowVisible(child) || !fillsItsBackground(child)) continue;
                RECT frame;
                GetWindowRect(child, &frame);
                POINT topLeft{frame.left, frame.top}, bottomRight{frame.right, frame.bottom};
                ScreenToClient(dialog, &topLeft);
                ScreenToClient(dialog, &bottomRight);
                ExcludeClipRect(dc, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
            }
            RECT client;
            GetClientRect(dialog, &client);
            fillSolid(dc, fromRECT(client), GetSysColor(COLOR_WINDOW));
            RestoreDC(dc, saved);
            return 1;
        }
        case WM_CLOSE: {
            // Closing a dialog is pressing Cancel, unless Cancel is disabled.
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) {
                MessageBeep(0);
                return 0;
            }
            PostMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM((WORD)cancel, BN_CLICKED));
            return 0;
        }
        case WM_SYSCOMMAND:
            if (!systemCommandEnabled(dialog, wParam & 0xFFF0)) return 0;
            break;
        case WM_NEXTDLGCTL: {
            if (!data) return 0;
            HWND target;
            if (LOWORD(lParam)) {
                target = (HWND)wParam;
            } else {
                HWND current = controlOf(dialog, GetFocus());
                target = GetNextDlgTabItem(dialog, current, wParam != 0);
            }
            if (target) setDialogFocus(dialog, target, LOWORD(lParam) == 0);
            return 0;
        }
        case DM_GETDEFID: {
            if (!data) return 0;
            WORD id = defaultButtonId(dialog, *data);
            return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
        }
        case DM_SETDEFID: {
            if (!data) return FALSE;
            data->defaultId = wParam;
            data->defaultIdSet = true;
            updateDefaultBorder(dialog, *data, controlOf(dialog, GetFocus()));
            return TRUE;
        }
        case WM_SETFOCUS:
            if (data) {
                HWND target = data->savedFocus && IsWindow(data->savedFocus) ? data->savedFocus
                                                                             : firstTabStop(*data);
                if (target) setDialogFocus(dialog, target, false);
            }
            return 0;
        case WM_ACTIVATE:
            if (data && wParam == WA_INACTIVE) {
                HWND focus = controlOf(dialog, GetFocus());
                if (focus) data->savedFocus = focus;
            }
            break;
        case WM_GETFONT: return data ? (LRESULT)(WORD)data->font : 0;
        case WM_NCDESTROY:
            if (data) {
                if (data->ownsFont) DeleteObject(data->font);
                dialogManager().remove(dialog);
            }
            destroySystemMenu(dialog);
            break;
    }
    return DefWindowProc(dialog, message, wParam, lParam);
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    DialogData* data = dialogManager().find(dialog);
    if (!data || !msg || !msg->hwnd) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;

    const LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, (LPARAM)msg);
    if (code & DLGC_WANTALLKEYS) {
        TranslateMessage(msg);
        DispatchMessage(msg);
        return TRUE;
    }
    HWND focus = controlOf(dialog, msg->hwnd);

    // With no control focused (the focused one was disabled, say), keys come
    // to the dialog in their system form although Alt is up. Windows leaves
    // the keyboard dead then; here the dialog keys go on working, so Tab,
    // Enter and Escape still reach a control or a button.
    const bool focusLessKey =
        msg->message == WM_SYSKEYDOWN && msg->hwnd == dialog && !(msg->lParam & (1L << 29));
    if (msg->message == WM_KEYDOWN || focusLessKey) {
        switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB) break;
                {
                    const bool back = GetKeyState(VK_SHIFT) < 0;
                    HWND next = GetNextDlgTabItem(dialog, focus, back);
                    if (next) setDialogFocus(dialog, next, true);
                }
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (code & DLGC_WANTARROWS) break;
                {
                    const bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = GetNextDlgGroupItem(dialog, focus, back);
                    if (next) setDialogFocus(dialog, next, false);
                }
                return TRUE;
            case VK_RETURN: {
                WORD id = IDOK;
                if (focus && isPushButton(focus)) {
                    id = (WORD)GetDlgCtrlID(focus);
                } else {
                    LRESULT defId = SendMessage(dialog, DM_GETDEFID, 0, 0);
                    if (HIWORD(defId) == DC_HASDEFID) id = LOWORD(defId);
                }
                // A disabled default button does nothing but beep, as later
                // versions of the system document; the command is not sent.
                HWND button = GetDlgItem(dialog, (INT)id);
                if (button && !IsWindowEnabled(button)) {
                    MessageBeep(0);
                    return TRUE;
                }
                SendMessage(dialog, WM_COMMAND, id, MAKELPARAM((WORD)button, BN_CLICKED));
                return TRUE;
            }
            case VK_ESCAPE: {
                HWND cancel = GetDlgItem(dialog, IDCANCEL);
                if (cancel && !IsWindowEnabled(cancel)) {
                    MessageBeep(0);
                    return TRUE;
                }
                SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM((WORD)cancel, BN_CLICKED));
                return TRUE;
            }
        }
    }

    const bool plainCharacter = msg->message == WM_CHAR && !(code & DLGC_WANTCHARS);
    if (plainCharacter || msg->message == WM_SYSCHAR) {
        const CHAR wanted = AnsiUpperChar((CHAR)msg->wParam);
        data = dialogManager().find(dialog);
        const std::vector<HWND> controls = data ? data->controls : std::vector<HWND>{};
        for (std::size_t i = 0; i < controls.size(); ++i) {
            HWND control = controls[i];
            if (!canTakeFocus(control) &&
                !(SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_STATIC))
                continue;
            CHAR text[256];
            GetWindowText(control, text, sizeof text);
            if (wanted == 0 || mnemonicOf(text) != wanted) continue;
            const LRESULT controlCode = SendMessage(control, WM_GETDLGCODE, 0, 0);
            if (controlCode & DLGC_STATIC) {
                // A label moves the focus to the next control that takes it.
                for (std::size_t j = i + 1; j < controls.size(); ++j) {
                    if (canTakeFocus(controls[j]) && isTabStop(controls[j])) {
                        setDialogFocus(dialog, controls[j], true);
                        break;
                    }
                }
            } else {
                setDialogFocus(dialog, control, false);
                SendMessage(control, dialogManager().clickMessage(), 0, 0);
            }
            return TRUE;
        }
        // An unknown plain mnemonic is swallowed with a beep, an Alt one goes
        // on to the system menu's handling.
        if (plainCharacter && msg->wParam >= ' ') {
            MessageBeep(0);
            return TRUE;
        }
    }

    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, INT id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == id) return child;
    return NULL;
}

INT GetDlgCtrlID(HWND control) {
    return (INT)GetWindowWord(control, GWW_ID);
}

void SetDlgItemText(HWND dialog, INT id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    if (control) SetWindowText(control, text);
}

INT GetDlgItemText(HWND dialog, INT id, LPSTR out, INT size) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        if (out && size > 0) out[0] = 0;
        return 0;
    }
    return GetWindowText(control, out, size);
}

void SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned) {
    CHAR text[8];
    wsprintf(text, isSigned ? "%d" : "%u", value);
    SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned) {
    CHAR text[32];
    if (translated) *translated = FALSE;
    GetDlgItemText(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ') ++p;
    bool negative = false;
    if (isSigned && *p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > (isSigned ? 32768 : 65535)) return 0;
    }
    while (*p == ' ') ++p;
    if (*p) return 0;
    if (negative) value = -value;
    if (isSigned && value > 32767) return 0;
    if (translated) *translated = TRUE;
    return (UINT)value;
}

LRESULT SendDlgItemMessage(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}

void CheckDlgButton(HWND dialog, INT id, UINT check) {
    SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, INT id) {
    return (UINT)SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    DialogData* data = dialogManager().find(dialog);
    if (!data || data->controls.empty()) return NULL;
    const std::vector<HWND>& controls = data->controls;
    const int count = (int)controls.size();
    auto at = std::find(controls.begin(), controls.end(), control);
    int start = at == controls.end() ? (previous ? 0 : count - 1) : (int)(at - controls.begin());
    for (int step = 1; step <= count; ++step) {
        int index = ((start + (previous ? -step : step)) % count + count) % count;
        HWND candidate = controls[index];
        if (isTabStop(candidate) && canTakeFocus(candidate)) return candidate;
    }
    return NULL;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    DialogData* data = dialogManager().find(dialog);
    if (!data || data->controls.empty()) return NULL;
    const std::vector<HWND>& controls = data->controls;
    auto at = std::find(controls.begin(), controls.end(), control);
    if (at == controls.end()) return NULL;
    // The group: from the nearest WS_GROUP control at or before this one up to
    // the next WS_GROUP control.
    int index = (int)(at - controls.begin());
    int first = index;
    while (first > 0 && !isGroupStart(controls[first])) --first;
    int last = index;
    while (last + 1 < (int)controls.size() && !isGroupStart(controls[last + 1])) ++last;
    const int size = last - first + 1;
    for (int step = 1; step <= size; ++step) {
        int offset = ((index - first + (previous ? -step : step)) % size + size) % size;
        HWND candidate = controls[first + offset];
        if (canTakeFocus(candidate)) return candidate;
    }
    return control;
}

LONG GetDialogBaseUnits() {
    INT baseX, baseY;
    dialogBaseUnits(NULL, baseX, baseY);
    return MAKELONG(baseX, baseY);
}

void MapDialogRect(HWND dialog, RECT* rect) {
    DialogData* data = dialogManager().find(dialog);
    if (!data || !rect) return;
    rect->left = toPixelsX(*data, rect->left);
    rect->right = toPixelsX(*data, rect->right);
    rect->top = toPixelsY(*data, rect->top);
    rect->bottom = toPixelsY(*data, rect->bottom);
}
