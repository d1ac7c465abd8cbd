// Activation, the keyboard focus and the mouse capture.
//
// One top-level window is active; its caption shows it and the focus lies
// in it. Activation asks the window that gives it up first: one that answers
// 0 to WM_NCACTIVATE with wParam FALSE keeps it (unless it is going away).
#include <algorithm>

#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

bool canActivate(HWND handle) {
    Window* w = realWindow(handle);
    return w && !w->isChild() && w->visibleStyle() && !w->disabled() && !w->destroying;
}

// Where activation goes when `leaving` goes: its owner when that can take
// it, else the top window that can.
HWND successorOf(HWND leaving) {
    Window* w = window(leaving);
    if (w && canActivate(w->owner)) return w->owner;
    for (HWND top : window(state().desktop)->children) {
        if (top == leaving) continue;
        Window* t = window(top);
        if (t->owner == leaving) continue;
        if (canActivate(top)) return top;
    }
    return nullptr;
}

void sendToTopLevel(UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<HWND> tops = window(state().desktop)->children;
    for (HWND top : tops)
        if (realWindow(top)) sendMessage(top, message, wParam, lParam);
}

}  // namespace

bool activate(HWND target, bool byMouse, bool force) {
    UserState& s = state();
    HWND handle = topLevelOf(target);
    if (!handle) return false;
    if (handle == s.active && s.appActive) return true;
    if (!canActivate(handle)) return false;
    HWND old = s.active;
    if (old && old != handle) {
        const LRESULT agreed = sendMessage(old, WM_NCACTIVATE, FALSE, 0);
        Window* o = realWindow(old);
        if (!agreed && o && !o->destroying && !force) return false;
        if (realWindow(old))
            sendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(handle.value(), 0));
        if (!canActivate(handle)) return false;
    }
    if (!s.appActive) {
        s.appActive = true;
        sendToTopLevel(WM_ACTIVATEAPP, TRUE, 0);
        if (!canActivate(handle)) return false;
    }
    s.active = handle;
    s.lastActive = handle;
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!realWindow(handle)) return false;
    sendMessage(handle, WM_NCACTIVATE, TRUE, 0);
    if (!realWindow(handle)) return false;
    sendMessage(handle, WM_ACTIVATE, byMouse ? WA_CLICKACTIVE : WA_ACTIVE,
                MAKELPARAM(old.value(), 0));
    // The focus never stays in a window that is no longer active.
    if (s.focus && topLevelOf(s.focus) != s.active) SetFocus(nullptr);
    return true;
}

void windowGoing(HWND handle) {
    UserState& s = state();
    auto within = [handle](HWND h) { return h && (h == handle || IsChild(handle, h)); };
    if (within(s.capture)) s.capture = nullptr;
    if (within(s.focus)) {
        Window* w = realWindow(handle);
        SetFocus(w && w->isChild() && realWindow(w->parent) ? w->parent : HWND{});
    }
    if (s.active != handle) return;
    if (HWND next = successorOf(handle)) {
        activate(next, false, true);
        if (s.active != handle) return;
    }
    // Nothing can take it: the application has no active window left.
    sendMessage(handle, WM_NCACTIVATE, FALSE, 0);
    if (realWindow(handle)) sendMessage(handle, WM_ACTIVATE, WA_INACTIVE, 0);
    s.active = nullptr;
    if (within(s.focus)) SetFocus(nullptr);
}

void deactivateApp() {
    UserState& s = state();
    if (!s.appActive) return;
    HWND old = s.active;
    if (old) {
        const LRESULT agreed = sendMessage(old, WM_NCACTIVATE, FALSE, 0);
        if (!agreed && realWindow(old)) return;  // it keeps the activation
        if (realWindow(old)) sendMessage(old, WM_ACTIVATE, WA_INACTIVE, 0);
    }
    s.appActive = false;
    sendToTopLevel(WM_ACTIVATEAPP, FALSE, 0);
    if (s.focus) {
        HWND focus = s.focus;
        s.focus = nullptr;
        sendMessage(focus, WM_KILLFOCUS, 0, 0);
    }
    s.active = nullptr;
    if (old) s.lastActive = old;
}

void reactivateApp() {
    UserState& s = state();
    if (s.appActive && s.active) return;
    HWND again = canActivate(s.lastActive) ? s.lastActive : successorOf(nullptr);
    if (again) activate(again, false, false);
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

HWND SetActiveWindow(HWND handle) {
    UserState& s = state();
    HWND previous = s.active;
    Window* w = realWindow(handle);
    if (!w || w->isChild()) return nullptr;
    activate(handle, false, false);
    return previous;
}

HWND GetActiveWindow() {
    return state().active;
}

HWND SetFocus(HWND handle) {
    UserState& s = state();
    HWND previous = s.focus;
    if (handle) {
        if (!realWindow(handle)) return nullptr;
        // The focus brings activation along. It is set even where the
        // window cannot be active yet: a dialog's procedure puts the focus
        // on a control during WM_INITDIALOG, before the dialog is shown.
        HWND top = topLevelOf(handle);
        if (top != s.active) activate(top, false, false);
        if (!realWindow(handle)) return nullptr;
        previous = s.focus;
    }
    if (handle == s.focus) return previous;
    s.focus = handle;
    if (previous && realWindow(previous)) sendMessage(previous, WM_KILLFOCUS, handle.value(), 0);
    // A WM_KILLFOCUS handler may have moved the focus on by itself.
    if (handle && s.focus == handle && realWindow(handle))
        sendMessage(handle, WM_SETFOCUS, previous.value(), 0);
    return previous;
}

HWND GetFocus() {
    return state().focus;
}

HWND SetCapture(HWND handle) {
    UserState& s = state();
    HWND previous = s.capture;
    if (handle && !realWindow(handle)) return previous;
    s.capture = handle;
    return previous;
}

void ReleaseCapture() {
    state().capture = nullptr;
}

HWND GetCapture() {
    return state().capture;
}
