// System metrics, system colours and the beep, as a Windows 3.1 VGA display
// driver of 640 by 480 in 16 colours reports them (only the screen's size
// comes from the machine); the double-click time and the caret's blink as
// WIN.INI sets them.
#include <optional>

#include "host/host.h"
#include "user/task.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

const DesktopSettings& desktopSettings(const UserState& s) {
    if (!s.desktopSettings) {
        DesktopSettings read;
        // A value of 0, or none that reads as a number, leaves the default.
        if (UINT speed = GetProfileInt("windows", "DoubleClickSpeed", 0))
            read.doubleClickTime = speed;
        if (UINT rate = GetProfileInt("windows", "CursorBlinkRate", 0)) read.caretBlinkTime = rate;
        s.desktopSettings = read;
    }
    return *s.desktopSettings;
}

void setPenModule(HINSTANCE module) {
    UserState& s = state();
    s.penModule = module;
    s.penModuleKnown = true;
}

Rect monitorAt(int x, int y) {
    UserState& s = state();
    const Rect screen{0, 0, s.screenWidth, s.screenHeight};
    std::optional<Rect> nearest;
    long nearestDistance = 0;
    for (const host::PixelRect& m : s.system.host().monitors()) {
        const Rect monitor = Rect{m.left, m.top, m.right, m.bottom}.intersected(screen);
        if (monitor.empty()) continue;
        const long dx = x < monitor.left     ? monitor.left - x
                        : x >= monitor.right ? x - monitor.right + 1
                                             : 0;
        const long dy = y < monitor.top       ? monitor.top - y
                        : y >= monitor.bottom ? y - monitor.bottom + 1
                                              : 0;
        const long distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance) nearest = monitor, nearestDistance = distance;
    }
    return nearest ? *nearest : screen;
}

Rect monitorOfPointer() {
    int x = 0, y = 0;
    state().system.host().pointerPosition(x, y);
    return monitorAt(x, y);
}

Rect monitorOfWindow(HWND handle) {
    const Window* w = realWindow(handle);
    if (!w) return monitorOfPointer();
    return monitorAt((w->windowRect.left + w->windowRect.right) / 2,
                     (w->windowRect.top + w->windowRect.bottom) / 2);
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

INT GetSystemMetrics(INT index) {
    UserState& s = state();
    switch (index) {
        case SM_CXSCREEN: return INT(s.screenWidth);
        case SM_CYSCREEN: return INT(s.screenHeight);
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB: return 17;
        case SM_CYCAPTION: return 20;  // the caption bar and the line below it
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 4;
        // The sizing frame follows Control Panel's border width, 3 by
        // default, plus the line inside it.
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CYMENU: return 18;
        case SM_CXFULLSCREEN: return INT(s.screenWidth);
        case SM_CYFULLSCREEN: return INT(s.screenHeight - 20);
        case SM_MOUSEPRESENT: return 1;
        case SM_CXMIN:
        case SM_CXMINTRACK: return 100;
        case SM_CYMIN:
        case SM_CYMINTRACK: return 27;
        case SM_CXSIZE:
        case SM_CYSIZE: return 18;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CXICONSPACING:
        case SM_CYICONSPACING: return 64;
        case SM_PENWINDOWS: return s.penModuleKnown ? INT(s.penModule.value()) : 0;
        default: return 0;  // SM_DEBUG, SM_SWAPBUTTON, SM_DBCSENABLED, unknown
    }
}

COLORREF GetSysColor(INT index) {
    static const COLORREF colours[] = {
        RGB(192, 192, 192),  // COLOR_SCROLLBAR
        RGB(128, 128, 0),    // COLOR_BACKGROUND
        RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
        RGB(255, 255, 255),  // COLOR_INACTIVECAPTION
        RGB(255, 255, 255),  // COLOR_MENU
        RGB(255, 255, 255),  // COLOR_WINDOW
        RGB(0, 0, 0),        // COLOR_WINDOWFRAME
        RGB(0, 0, 0),        // COLOR_MENUTEXT
        RGB(0, 0, 0),        // COLOR_WINDOWTEXT
        RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
        RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
        RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
        RGB(255, 255, 255),  // COLOR_APPWORKSPACE
        RGB(0, 0, 128),      // COLOR_HIGHLIGHT
        RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
        RGB(192, 192, 192),  // COLOR_BTNFACE
        RGB(128, 128, 128),  // COLOR_BTNSHADOW
        RGB(192, 192, 192),  // COLOR_GRAYTEXT
        RGB(0, 0, 0),        // COLOR_BTNTEXT
        RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
        RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    };
    if (index < 0 || index > COLOR_BTNHIGHLIGHT) return 0;
    return colours[index];
}

void MessageBeep(UINT kind) {
    (void)kind;  // one sound for every kind, as a machine without a sound driver
    state().system.host().beep();
}

UINT GetDoubleClickTime() {
    return UINT(desktopSettings(state()).doubleClickTime);
}
