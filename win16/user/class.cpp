// Window classes: RegisterClass and its kin, and the words and longs a class
// keeps for its windows.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
    return true;
}

}  // namespace

std::shared_ptr<WindowClass> findClass(LPCSTR name, HINSTANCE instance) {
    auto& classes = state().classes;
    if (!name) return nullptr;
    std::shared_ptr<WindowClass> global;
    for (auto& c : classes) {
        bool match = IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(uintptr_t(name))
                                          : equalNoCase(c->name, name);
        if (!match) continue;
        // A class of the instance asked for wins over a global one.
        if (c->instance == instance) return c;
        if (c->style & CS_GLOBALCLASS) global = c;
        if (!instance) global = c;
    }
    if (global) return global;
    // Windows finds an application's class from any instance of the same
    // module; with one task, any registration of the name will do.
    for (auto& c : classes)
        if (IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(uintptr_t(name))
                                 : equalNoCase(c->name, name))
            return c;
    return nullptr;
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 40 || wc->cbWndExtra > 1024)
        return 0;
    UserState& s = state();
    if (s.system.faults().shouldFail("RegisterClass",
                                     IS_INTRESOURCE(wc->lpszClassName) ? "" : wc->lpszClassName))
        return 0;
    if (IS_INTRESOURCE(wc->lpszClassName)) return 0;
    for (auto& c : s.classes)
        if (equalNoCase(c->name, wc->lpszClassName) && c->instance == wc->hInstance) return 0;
    auto c = std::make_shared<WindowClass>();
    static ATOM nextAtom = 0xC000;
    c->atom = nextAtom++;
    if (nextAtom == 0) nextAtom = 0xC000;
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->procedure = wc->lpfnWndProc;
    c->classExtra = wc->cbClsExtra;
    c->windowExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
    c->extra.assign(std::size_t(wc->cbClsExtra), 0);
    s.classes.push_back(c);
    return c->atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
    auto c = findClass(className, instance);
    if (!c || c->instance != instance) return FALSE;
    // Windows refuses while windows of the class exist.
    for (HWND h : allWindows())
        if (window(h)->windowClass == c) return FALSE;
    auto& classes = state().classes;
    classes.erase(std::remove(classes.begin(), classes.end(), c), classes.end());
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* out) {
    auto c = findClass(className, instance);
    if (!c || !out) return FALSE;
    out->style = c->style;
    out->lpfnWndProc = c->procedure;
    out->cbClsExtra = static_cast<INT>(c->classExtra);
    out->cbWndExtra = static_cast<INT>(c->windowExtra);
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    out->lpszMenuName = c->menuName.empty() ? nullptr : c->menuName.c_str();
    out->lpszClassName = c->name.c_str();
    return TRUE;
}

WORD GetClassWord(HWND handle, INT index) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    const WindowClass& c = *w->windowClass;
    switch (index) {
        case GCW_HBRBACKGROUND: return c.background.value();
        case GCW_HCURSOR: return c.cursor.value();
        case GCW_HICON: return c.icon.value();
        case GCW_HMODULE: return c.instance.value();
        case GCW_CBWNDEXTRA: return WORD(c.windowExtra);
        case GCW_CBCLSEXTRA: return WORD(c.classExtra);
        case GCW_STYLE: return WORD(c.style);
        default: break;
    }
    if (index < 0 || std::size_t(index) + 2 > c.extra.size()) return 0;
    WORD v;
    std::memcpy(&v, c.extra.data() + index, 2);
    return v;
}

WORD SetClassWord(HWND handle, INT index, WORD value) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    WindowClass& c = *w->windowClass;
    WORD old = GetClassWord(handle, index);
    switch (index) {
        case GCW_HBRBACKGROUND: c.background = HBRUSH(value); return old;
        case GCW_HCURSOR: c.cursor = HCURSOR(value); return old;
        case GCW_HICON: c.icon = HICON(value); return old;
        case GCW_STYLE: c.style = value; return old;
        default: break;
    }
    if (index < 0 || std::size_t(index) + 2 > c.extra.size()) return 0;
    std::memcpy(c.extra.data() + index, &value, 2);
    return old;
}

LONG GetClassLong(HWND handle, INT index) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    if (index == GCL_WNDPROC) return procedureToken(w->windowClass->procedure);
    const auto& extra = w->windowClass->extra;
    if (index < 0 || std::size_t(index) + 4 > extra.size()) return 0;
    uint32_t v;
    std::memcpy(&v, extra.data() + index, 4);
    return static_cast<LONG>(v);
}

INT GetClassName(HWND handle, LPSTR out, INT size) {
    Window* w = realWindow(handle);
    if (!w || !out || size <= 0) return 0;
    lstrcpyn(out, w->windowClass->name.c_str(), size);
    return static_cast<INT>(std::strlen(out));
}
