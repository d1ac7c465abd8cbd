// DefWindowProc: what a window does with a message its procedure leaves to
// the system, as Windows 3.1 does it for the windows this module can meet.
#include <algorithm>
#include <cstring>

#include "look.h"
#include "rect.h"
#include "sysmenu.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

Rect clientFromWindow(const Rect& windowRect, DWORD style, DWORD exStyle) {
    Rect inner = clientArea(windowRect.width(), windowRect.height(), style, exStyle);
    return inner.offset(windowRect.left, windowRect.top);
}

INT hitTest(HWND handle, int x, int y) {
    Window* w = realWindow(handle);
    if (!w || !w->windowRect.contains(x, y)) return HTNOWHERE;
    if (w->clientRect.contains(x, y)) return HTCLIENT;
    const int rx = x - w->windowRect.left, ry = y - w->windowRect.top;
    const int width = w->windowRect.width(), height = w->windowRect.height();
    if (sysMenuBox(width, height, w->style, w->exStyle).contains(rx, ry)) return HTSYSMENU;
    if (captionBand(width, height, w->style, w->exStyle).contains(rx, ry)) return HTCAPTION;
    if (frameKindOf(w->style, w->exStyle) == FrameKind::Thick) {
        const int f = frameThickness(w->style, w->exStyle);
        const int corner = GetSystemMetrics(SM_CYCAPTION) + f - 1;
        const bool left = rx < f, right = rx >= width - f, top = ry < f, bottom = ry >= height - f;
        const bool nearLeft = rx < corner, nearRight = rx >= width - corner;
        const bool nearTop = ry < corner, nearBottom = ry >= height - corner;
        if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
        if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
        if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
        if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    return HTBORDER;
}

namespace {

void paintFrame(HWND handle) {
    Window* w = realWindow(handle);
    if (!w) return;
    w->framePending = false;
    if (frameKindOf(w->style, w->exStyle) == FrameKind::None && !hasCaption(w->style)) return;
    HDC dc = GetWindowDC(handle);
    if (!dc) return;
    w = realWindow(handle);
    if (w)
        drawNonClient(dc, w->windowRect.width(), w->windowRect.height(), w->style, w->exStyle,
                      w->frameActive, w->text.c_str());
    ReleaseDC(handle, dc);
}

void paintCaption(HWND handle) {
    Window* w = realWindow(handle);
    if (!w || !hasCaption(w->style) || !isVisibleOnScreen(handle)) return;
    HDC dc = GetWindowDC(handle);
    if (!dc) return;
    w = realWindow(handle);
    if (w) {
        const int width = w->windowRect.width(), height = w->windowRect.height();
        // The dialog frame changes colour with the caption, so it is drawn
        // whole; other frames keep their colour.
        if (frameKindOf(w->style, w->exStyle) == FrameKind::Dialog ||
            frameKindOf(w->style, w->exStyle) == FrameKind::Thick)
            drawNonClient(dc, width, height, w->style, w->exStyle, w->frameActive, w->text.c_str());
        else
            drawCaption(dc, captionBand(width, height, w->style, w->exStyle), w->text.c_str(),
                        w->frameActive, (w->style & WS_SYSMENU) != 0);
    }
    ReleaseDC(handle, dc);
}

// The system command of a key on its way through DefWindowProc, or 0.
WPARAM systemCommandOfKey(UINT message, WPARAM vk, LPARAM lParam) {
    const bool alt = (lParam >> 29) & 1;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (message == WM_SYSKEYDOWN && alt) {
        if (vk == VK_F4) return SC_CLOSE;
        if (vk == VK_TAB || vk == VK_ESCAPE) return shift ? SC_PREVWINDOW : SC_NEXTWINDOW;
    }
    if (vk == VK_ESCAPE && control && !alt) return SC_TASKLIST;
    return 0;
}

// Alt+Tab and Alt+Esc: the next (or previous) top-level window that can be
// active takes the activation; the one that had it goes to the bottom.
void switchWindow(HWND from, bool forward) {
    UserState& s = state();
    std::vector<HWND> candidates;
    for (HWND top : window(s.desktop)->children) {
        Window* t = window(top);
        if (t->visibleStyle() && !t->disabled() && !t->owner) candidates.push_back(top);
    }
    if (candidates.size() < 2) return;
    HWND current = topLevelOf(from);
    HWND target = forward ? candidates[1] : candidates.back();
    if (target == current) return;
    if (activate(target, false, false) && forward)
        SetWindowPos(current, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

LRESULT DefWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    UserState& s = state();
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
            return TRUE;
        }
        case WM_NCCALCSIZE: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            *r = toRECT(clientArea(r->right - r->left, r->bottom - r->top, w->style, w->exStyle)
                            .offset(r->left, r->top));
            return 0;
        }
        case WM_NCHITTEST: return hitTest(handle, SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam)));
        case WM_NCPAINT: paintFrame(handle); return 0;
        case WM_NCACTIVATE:
            // The caption shows the state; the answer TRUE lets it change.
            w->frameActive = wParam != 0;
            paintCaption(handle);
            return TRUE;
        case WM_ACTIVATE:
            if (wParam != WA_INACTIVE) SetFocus(handle);
            return 0;
        case WM_MOUSEACTIVATE:
            // A child asks its parent first; what the parent decides holds.
            if (w->isChild() && realWindow(w->parent)) {
                LRESULT parentAnswer = sendMessage(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (parentAnswer) return parentAnswer;
            }
            return MA_ACTIVATE;
        case WM_SETCURSOR: {
            if (w->isChild() && realWindow(w->parent) &&
                sendMessage(w->parent, WM_SETCURSOR, wParam, lParam))
                return TRUE;
            w = realWindow(handle);
            if (!w) return FALSE;
            const INT hit = INT(SHORT(LOWORD(lParam)));
            if (hit == HTERROR) {
                const UINT mouse = HIWORD(lParam);
                if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN)
                    MessageBeep(0);
                return FALSE;
            }
            if (hit == HTCLIENT) {
                // The class cursor; a class without one leaves the cursor as
                // the window procedure set it.
                if (!w->windowClass->cursor) return FALSE;
                SetCursor(w->windowClass->cursor);
                return TRUE;
            }
            WORD shape = IDC_ARROW_ID;
            switch (hit) {
                case HTLEFT:
                case HTRIGHT: shape = IDC_SIZEWE_ID; break;
                case HTTOP:
                case HTBOTTOM: shape = IDC_SIZENS_ID; break;
                case HTTOPLEFT:
                case HTBOTTOMRIGHT: shape = IDC_SIZENWSE_ID; break;
                case HTTOPRIGHT:
                case HTBOTTOMLEFT: shape = IDC_SIZENESW_ID; break;
                default: break;
            }
            SetCursor(systemCursor(shape));
            return TRUE;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = w->windowClass->background;
            if (!brush) return 0;
            RECT client;
            GetClientRect(handle, &client);
            FillRect(HDC(WORD(wParam)), &client, brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(handle, &ps);
            EndPaint(handle, &ps);
            return 0;
        }
        case WM_CLOSE: DestroyWindow(handle); return 0;
        case WM_QUERYENDSESSION:
        case WM_QUERYOPEN: return TRUE;
        case WM_SYSCOMMAND:
            // A command greyed in the window's system menu does nothing.
            if (!systemCommandEnabled(handle, wParam & 0xFFF0)) return 0;
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: sendMessage(handle, WM_CLOSE, 0, 0); return 0;
                case SC_NEXTWINDOW: switchWindow(handle, true); return 0;
                case SC_PREVWINDOW: switchWindow(handle, false); return 0;
                case SC_KEYMENU:
                case SC_MOUSEMENU:
                    // Alt+Space or a click on the box: the system menu, for a
                    // window that has one.
                    if (w->style & WS_SYSMENU)
                        trackSystemMenu(handle, (wParam & 0xFFF0) == SC_MOUSEMENU);
                    return 0;
                case SC_MOVE:
                    // With a hit code in the low bits, a press on the caption
                    // holds the window at lParam; without, the keyboard moves it.
                    moveWindowByUser(handle, (wParam & 0x000F) != 0,
                                     {INT(SHORT(LOWORD(lParam))), INT(SHORT(HIWORD(lParam)))});
                    return 0;
                // There is no Task List, no screen saver of the system's
                // own, and no sizing here: the module never relies on them.
                default: return 0;
            }
        case WM_SYSKEYDOWN:
        case WM_KEYDOWN:
            if (WPARAM command = systemCommandOfKey(message, wParam, lParam)) {
                HWND top = topLevelOf(handle);
                sendMessage(top ? top : handle, WM_SYSCOMMAND, command, 0);
            }
            return 0;
        case WM_SYSCHAR:
            // Alt+Space in any window of it opens the top-level window's
            // system menu.
            if (wParam == ' ') {
                HWND top = topLevelOf(handle);
                sendMessage(top ? top : handle, WM_SYSCOMMAND, SC_KEYMENU, ' ');
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTSYSMENU) sendMessage(handle, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
            if (wParam == HTCAPTION)
                sendMessage(handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            return 0;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the system-menu box closes the window.
            if (wParam == HTSYSMENU) sendMessage(handle, WM_SYSCOMMAND, SC_CLOSE, lParam);
            return 0;
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<char*>(lParam);
            if (!out || wParam == 0) return 0;
            const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
            std::memcpy(out, w->text.data(), n);
            out[n] = '\0';
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<const char*>(lParam);
            w->text = text ? text : "";
            paintCaption(handle);
            return TRUE;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!pos) return 0;
            if (!(pos->flags & SWP_NOSIZE))
                sendMessage(handle, WM_SIZE, 0,
                            MAKELPARAM(w->clientRect.width(), w->clientRect.height()));
            w = realWindow(handle);
            if (w && !(pos->flags & SWP_NOMOVE)) {
                POINT origin{INT(w->clientRect.left), INT(w->clientRect.top)};
                if (w->isChild()) ScreenToClient(w->parent, &origin);
                sendMessage(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
            }
            return 0;
        }
        case WM_CANCELMODE:
            if (s.capture == handle) ReleaseCapture();
            return 0;
        case WM_SHOWWINDOW:
        default: return 0;
    }
}
