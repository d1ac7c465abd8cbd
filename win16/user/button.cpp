// The BUTTON class: push buttons, default push buttons, check boxes that
// toggle themselves or only notify, and group boxes.
#include <map>

#include "controls.h"
#include "dialog.h"
#include "look.h"
#include "rect.h"

namespace win16::user {

namespace {

struct ButtonState {
    UINT check = 0;         // BM_SETCHECK: 0, 1 or 2
    bool pushed = false;    // drawn pressed in (BM_SETSTATE, mouse, space)
    bool tracking = false;  // the left button went down on it
    bool focused = false;
    HFONT font = NULL;
};

ButtonState& stateOf(HWND window) {
    return controlState<ButtonState>(window);
}

UINT buttonType(HWND window) {
    return (UINT)(GetWindowLong(window, GWL_STYLE) & 0x0F);
}

bool isPush(UINT type) {
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}
bool isCheck(UINT type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}
bool isRadio(UINT type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Drawn at once when it shows; a control of a dialog not shown yet is only
// marked, and drawn whole, frame and all, when the dialog appears.
void redraw(HWND window) {
    InvalidateRect(window, NULL, FALSE);
    if (IsWindowVisible(window)) UpdateWindow(window);
}

// What a click does: an automatic box toggles itself first, and every
// button tells its parent.
void click(HWND window) {
    const UINT type = buttonType(window);
    ButtonState& state = stateOf(window);
    if (type == BS_AUTOCHECKBOX) {
        state.check = state.check ? 0 : 1;
        redraw(window);
    } else if (type == BS_AUTO3STATE) {
        state.check = (state.check + 1) % 3;
        redraw(window);
    } else if (type == BS_AUTORADIOBUTTON) {
        state.check = 1;
        redraw(window);
    }
    notifyParent(window, BN_CLICKED);
}

void paint(HWND window, HDC dc) {
    const UINT type = buttonType(window);
    ButtonState& state = stateOf(window);
    const bool enabled = IsWindowEnabled(window);
    RECT client;
    GetClientRect(window, &client);
    CHAR text[256];
    GetWindowText(window, text, sizeof text);
    HGDIOBJ previousFont = state.font ? SelectObject(dc, state.font) : HGDIOBJ();

    const Rect bounds = fromRECT(client);
    const ButtonLook look{state.pushed, enabled, state.focused};
    if (isPush(type))
        drawPushButton(dc, bounds, text, type == BS_DEFPUSHBUTTON, look);
    else if (type == BS_GROUPBOX)
        drawGroupFrame(dc, bounds, text);
    else if (isRadio(type))
        drawRadioButton(dc, bounds, text, state.check != 0, look);
    else
        drawCheckBox(dc, bounds, text, state.check, look);
    if (state.font) SelectObject(dc, previousFont);
}

}  // namespace

LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT type = buttonType(window);
    if (message == dialogManager().clickMessage() && message != 0) {
        if (type != BS_GROUPBOX) click(window);
        return 0;
    }
    switch (message) {
        case WM_NCDESTROY: forgetControlState<ButtonState>(window); break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(window, dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // painting covers everything
        case WM_SETFONT:
            stateOf(window).font = HFONT((WORD)wParam);
            if (LOWORD(lParam)) redraw(window);
            return 0;
        case WM_GETFONT: return (LRESULT)(WORD)stateOf(window).font;
        case WM_SETTEXT:
        case WM_ENABLE: {
            LRESULT result = DefWindowProc(window, message, wParam, lParam);
            redraw(window);
            return result;
        }
        case WM_NCHITTEST:
            // A group box is a frame around other controls: the mouse goes
            // through it to them, or to the dialog beneath.
            if (type == BS_GROUPBOX) return HTTRANSPARENT;
            break;
        case WM_GETDLGCODE:
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            if (isRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            return DLGC_BUTTON;
        case WM_SETFOCUS:
            stateOf(window).focused = true;
            // Focused by a click or by the program, not only by the dialog's
            // keys: the default border follows all the same.
            if (HWND parent = GetParent(window)) setDialogFocus(parent, window, false);
            redraw(window);
            return 0;
        case WM_KILLFOCUS: {
            ButtonState& state = stateOf(window);
            state.focused = false;
            if (state.pushed && !state.tracking) state.pushed = false;
            redraw(window);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            SetCapture(window);
            if (GetFocus() != window) SetFocus(window);
            stateOf(window).tracking = true;
            stateOf(window).pushed = true;
            redraw(window);
            return 0;
        case WM_MOUSEMOVE: {
            ButtonState& state = stateOf(window);
            if (!state.tracking) return 0;
            RECT client;
            GetClientRect(window, &client);
            POINT point{(INT)(SHORT)LOWORD(lParam), (INT)(SHORT)HIWORD(lParam)};
            const bool inside = PtInRect(&client, point);
            if (inside != state.pushed) {
                state.pushed = inside;
                redraw(window);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            ButtonState& state = stateOf(window);
            if (!state.tracking) return 0;
            state.tracking = false;
            ReleaseCapture();
            const bool wasPushed = state.pushed;
            state.pushed = false;
            redraw(window);
            if (wasPushed) click(window);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                stateOf(window).pushed = true;
                redraw(window);
                return 0;
            }
            break;
        case WM_KEYUP:
            if (wParam == VK_SPACE && stateOf(window).pushed && !stateOf(window).tracking) {
                stateOf(window).pushed = false;
                redraw(window);
                click(window);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == ' ') return 0;
            break;
        case BM_GETCHECK: return isCheck(type) || isRadio(type) ? stateOf(window).check : 0;
        case BM_SETCHECK:
            // Push buttons have no check; a box takes 2 only when it has
            // three states.
            if (isCheck(type) || isRadio(type)) {
                UINT check = wParam;
                if (check > 1 && type != BS_3STATE && type != BS_AUTO3STATE) check = 1;
                if (check > 2) check = 2;
                if (stateOf(window).check != check) {
                    stateOf(window).check = check;
                    redraw(window);
                }
            }
            return 0;
        case BM_GETSTATE: {
            ButtonState& state = stateOf(window);
            return (state.check & 3) | (state.pushed ? 4 : 0) | (state.focused ? 8 : 0);
        }
        case BM_SETSTATE:
            stateOf(window).pushed = wParam != 0;
            redraw(window);
            return 0;
        case BM_SETSTYLE: {
            LONG style = GetWindowLong(window, GWL_STYLE);
            SetWindowLong(window, GWL_STYLE, (style & ~0x0FL) | (LONG)(wParam & 0x0F));
            if (LOWORD(lParam)) redraw(window);
            return 0;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace win16::user
