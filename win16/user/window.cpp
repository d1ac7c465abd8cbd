// Classes and windows: registration, creation and destruction in the order
// Windows sends their messages, the window tree and its z-order, geometry,
// window words and longs, showing and enabling.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dialog.h"
#include "gdi/display.h"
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

// A class name argument: a string, or an atom made with MAKEINTATOM.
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

std::vector<HWND>& siblingsOf(Window& w) {
    return window(w.parent)->children;
}

bool isTopmost(HWND handle) {
    Window* w = window(handle);
    return w && (w->exStyle & WS_EX_TOPMOST);
}

// Puts the windows owned by `owner` just above it, keeping their order among
// themselves, and theirs above them.
void liftOwnedWindows(HWND owner) {
    auto& list = window(state().desktop)->children;
    std::vector<HWND> owned;
    for (HWND other : list)
        if (window(other)->owner == owner) owned.push_back(other);
    const bool ownerTopmost = isTopmost(owner);
    for (HWND o : owned) {
        if (isTopmost(o) && !ownerTopmost) continue;  // already above
        list.erase(std::remove(list.begin(), list.end(), o), list.end());
        list.insert(std::find(list.begin(), list.end(), owner), o);
    }
    for (HWND o : owned) liftOwnedWindows(o);
}

// Moves `handle` within its parent's list: to the top of its band
// (top-most windows, then the rest), to the bottom, or just below `after`.
void placeInZOrder(HWND handle, HWND after) {
    Window* w = window(handle);
    if (!w || w->isDesktop) return;
    auto& list = siblingsOf(*w);
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    const bool topLevel = !w->isChild();
    const bool topmost = topLevel && (w->exStyle & WS_EX_TOPMOST);
    // The band of top-most windows is the front of the desktop's list.
    std::size_t bandStart = 0, bandEnd = list.size();
    if (topLevel) {
        std::size_t firstPlain = 0;
        while (firstPlain < list.size() && isTopmost(list[firstPlain])) ++firstPlain;
        if (topmost)
            bandEnd = firstPlain;
        else
            bandStart = firstPlain;
    }
    std::size_t at = bandStart;
    if (after == HWND_BOTTOM) {
        at = bandEnd;
    } else if (after && after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto found = std::find(list.begin(), list.end(), after);
        if (found != list.end())
            at = std::clamp<std::size_t>(std::size_t(found - list.begin()) + 1, bandStart, bandEnd);
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), handle);
    // Owned windows stay above their owner.
    if (topLevel) liftOwnedWindows(handle);
}

// Moves a window and its descendants so its window rectangle becomes `rect`
// (screen pixels); the client rectangle follows the window's frame.
void setWindowGeometry(HWND handle, const Rect& rect, const Rect& client) {
    Window* w = window(handle);
    if (!w) return;
    const int dx = client.left - w->clientRect.left;
    const int dy = client.top - w->clientRect.top;
    w->windowRect = rect;
    w->clientRect = client;
    if (dx == 0 && dy == 0) return;
    std::vector<HWND> pending = w->children;
    while (!pending.empty()) {
        Window* c = window(pending.back());
        pending.pop_back();
        if (!c) continue;
        c->windowRect = c->windowRect.offset(dx, dy);
        c->clientRect = c->clientRect.offset(dx, dy);
        pending.insert(pending.end(), c->children.begin(), c->children.end());
    }
}

// Window rectangles are given in the parent's client coordinates (the
// screen's for a top-level window).
Rect toScreen(const Window& w, int x, int y, int width, int height) {
    const Window* p = window(w.parent);
    const int ox = (w.isChild() && p) ? p->clientRect.left : 0;
    const int oy = (w.isChild() && p) ? p->clientRect.top : 0;
    return Rect::fromSize(x + ox, y + oy, width, height);
}

POINT inParent(const Window& w, int screenX, int screenY) {
    const Window* p = window(w.parent);
    if (w.isChild() && p)
        return {INT(screenX - p->clientRect.left), INT(screenY - p->clientRect.top)};
    return {INT(screenX), INT(screenY)};
}

Rect calcClient(HWND handle, const Rect& windowRect) {
    Window* w = window(handle);
    POINT o = inParent(*w, windowRect.left, windowRect.top);
    const int ox = windowRect.left - o.x, oy = windowRect.top - o.y;
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = {INT(windowRect.left - ox), INT(windowRect.top - oy),
                      INT(windowRect.right - ox), INT(windowRect.bottom - oy)};
    sendMessage(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
    const RECT& r = params.rgrc[0];
    Rect client{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
    // A client area never reaches outside its window.
    client = client.intersected(windowRect);
    if (client.empty())
        client = Rect{windowRect.left, windowRect.top, windowRect.left, windowRect.top};
    return client;
}

// Procedures are pointers, wider than the LONG that GetWindowLong returns:
// it hands out a token that names the procedure instead, and CallWindowProc
// and SetWindowLong take the token back. Tokens are values no procedure
// address can have.
constexpr uint32_t kProcedureTokenBase = 0xFFFF0000u;
std::vector<WNDPROC>& procedureTokens() {
    static std::vector<WNDPROC> tokens;
    return tokens;
}

LONG tokenFor(WNDPROC procedure) {
    auto& tokens = procedureTokens();
    auto found = std::find(tokens.begin(), tokens.end(), procedure);
    std::size_t index = std::size_t(found - tokens.begin());
    if (found == tokens.end()) {
        if (tokens.size() >= 0xFFFF) return 0;
        tokens.push_back(procedure);
    }
    return static_cast<LONG>(kProcedureTokenBase | (index + 1));
}

}  // namespace

WNDPROC procedureFromToken(LONG token) {
    const uint32_t value = static_cast<uint32_t>(token);
    if ((value & 0xFFFF0000u) != kProcedureTokenBase) return nullptr;
    const std::size_t index = value & 0xFFFF;
    auto& tokens = procedureTokens();
    if (index == 0 || index > tokens.size()) return nullptr;
    return tokens[index - 1];
}

std::string Window::describe() const {
    char text[96];
    std::snprintf(text, sizeof text, "class \"%s\"", windowClass ? windowClass->name.c_str() : "");
    return text;
}

std::string Icon::describe() const {
    return name;
}

HWND topLevelOf(HWND handle) {
    Window* w = realWindow(handle);
    while (w && w->isChild()) {
        Window* p = realWindow(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : HWND{};
}

bool isVisibleOnScreen(HWND handle) {
    for (Window* w = window(handle); w; w = window(w->parent)) {
        if (w->isDesktop) return true;
        if (!w->visibleStyle()) return false;
    }
    return false;
}

Region visibleRegion(HWND handle, bool whole, bool clipChildren) {
    Window* w = window(handle);
    UserState& s = state();
    const Rect screen{0, 0, s.screenWidth, s.screenHeight};
    if (!w || !isVisibleOnScreen(handle)) return {};
    if (w->isDesktop) {
        Region out(screen);
        for (HWND top : w->children)
            if (window(top)->visibleStyle()) out.subtract(window(top)->windowRect);
        return out;
    }
    Region out(whole ? w->windowRect : w->clientRect);
    out.intersect(screen);
    for (Window* node = w; node && !node->isDesktop; node = window(node->parent)) {
        Window* parent = window(node->parent);
        if (!parent) break;
        if (!parent->isDesktop) out.intersect(parent->clientRect);
        const bool clipSiblings =
            !node->isChild() || clipChildren || (node->style & WS_CLIPSIBLINGS);
        if (!clipSiblings) continue;
        for (HWND sibling : parent->children) {
            if (sibling == node->handle) break;
            Window* above = window(sibling);
            if (above && above->visibleStyle()) out.subtract(above->windowRect);
        }
    }
    if (clipChildren || (w->style & WS_CLIPCHILDREN))
        for (HWND child : w->children) {
            Window* c = window(child);
            if (c && c->visibleStyle()) out.subtract(c->windowRect);
        }
    return out;
}

std::vector<HWND> allWindows() {
    std::vector<HWND> out;
    std::vector<HWND> pending{state().desktop};
    while (!pending.empty()) {
        HWND h = pending.back();
        pending.pop_back();
        out.push_back(h);
        Window* w = window(h);
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) pending.push_back(*it);
    }
    return out;
}

ExposureScope::ExposureScope() {
    for (HWND h : allWindows())
        before_.push_back({h, window(h)->windowRect, visibleRegion(h, true, false)});
}

ExposureScope::~ExposureScope() {
    const Region restored = std::exchange(state().restored, Region{});
    for (HWND h : allWindows()) {
        Window* w = window(h);
        // What a window shows as it draws: a parent without WS_CLIPCHILDREN
        // under its children too, a child without WS_CLIPSIBLINGS under its
        // siblings too; so a control inside a group box, and the dialog under
        // the box, are drawn again when a window above them goes.
        Region now = visibleRegion(h, true, false);
        now.subtract(restored);
        if (now.empty()) continue;
        auto seen = std::find_if(before_.begin(), before_.end(),
                                 [h](const Seen& s) { return s.window == h; });
        // A window that moved or changed size shows nothing it showed before:
        // its pixels were not carried along.
        if (seen != before_.end() && seen->windowRect == w->windowRect) now.subtract(seen->shown);
        if (now.empty()) continue;
        if (w->isDesktop) {
            paintDesktop(now);
            continue;
        }
        Region client = now;
        client.intersect(w->clientRect);
        Region frame = now;
        frame.subtract(w->clientRect);
        if (!frame.empty()) invalidateFrame(h);
        if (!client.empty()) {
            client.offset(-w->clientRect.left, -w->clientRect.top);
            invalidate(h, client, true, false);
        }
    }
    updateDisplayDCs();
}

void updateDisplayDCs() {
    for (DisplayDC& d : state().displayDCs) {
        if (!d.window) continue;
        Window* w = realWindow(d.window);
        if (!w) {
            gdi::setDisplayDCGeometry(d.dc, 0, 0, Region{});
            continue;
        }
        Region visible = visibleRegion(d.window, d.wholeWindow, false);
        if (d.paint) {
            Region paint = d.paintRegion;
            paint.offset(w->clientRect.left, w->clientRect.top);
            visible.intersect(paint);
        }
        const Rect& origin = d.wholeWindow ? w->windowRect : w->clientRect;
        gdi::setDisplayDCGeometry(d.dc, origin.left, origin.top, visible);
    }
}

// The tree of `handle` is gone: WM_DESTROY to the window, then to its
// children, which are destroyed whole; WM_NCDESTROY to the window last.
static void destroyTree(HWND handle, bool sendDestroy = true) {
    if (Window* w = window(handle)) w->destroying = true;
    if (sendDestroy) sendMessage(handle, WM_DESTROY, 0, 0);
    Window* w = window(handle);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND child : children) destroyTree(child);
    killTimersOf(handle);
    sendMessage(handle, WM_NCDESTROY, 0, 0);
    forgetDisplayDCsOf(handle);
    destroySystemMenu(handle);
    w = window(handle);
    if (!w) return;
    UserState& s = state();
    auto purge = [handle](std::deque<QueuedMessage>& q) {
        q.erase(std::remove_if(q.begin(), q.end(),
                               [handle](const QueuedMessage& m) { return m.msg.hwnd == handle; }),
                q.end());
    };
    purge(s.posted);
    purge(s.input);
    if (Window* p = window(w->parent)) {
        auto& list = p->children;
        list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    }
    for (HWND child : w->children)
        if (Window* c = window(child)) c->parent = s.desktop;  // only if one refused to go
    if (s.focus == handle) s.focus = nullptr;
    if (s.active == handle) s.active = nullptr;
    if (s.capture == handle) s.capture = nullptr;
    if (s.lastActive == handle) s.lastActive = nullptr;
    if (s.lastClick.window == handle) s.lastClick.valid = false;
    s.system.handles().remove(handle.value());
}

void destroyWindowsOfTask() {
    UserState& s = state();
    for (;;) {
        Window* d = window(s.desktop);
        if (!d || d->children.empty()) break;
        // Owned windows go with their owners; start from the bottom.
        HWND last = d->children.back();
        if (!DestroyWindow(last)) {
            // A window already being destroyed somewhere up the stack: take
            // it out of the tree so the loop ends.
            auto& list = window(s.desktop)->children;
            list.erase(std::remove(list.begin(), list.end(), last), list.end());
            s.system.handles().remove(last.value());
        }
    }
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

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y,
                    INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* createParams) {
    UserState& s = state();
    auto c = findClass(className, instance);
    if (!c) return nullptr;
    const bool child = (style & WS_CHILD) != 0;
    Window* parentWindow = realWindow(parent);
    if (child && !parentWindow) return nullptr;
    if (parent && !parentWindow) return nullptr;
    if (s.system.faults().shouldFail("CreateWindow", c->name)) return nullptr;

    auto made = std::make_unique<Window>();
    Window& w = *made;
    w.windowClass = c;
    w.procedure = c->procedure;
    w.instance = instance;
    // An overlapped window always has a caption and clips its siblings.
    if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    if (exStyle & WS_EX_DLGMODALFRAME) style &= ~DWORD(WS_THICKFRAME);
    const bool showAfter = (style & WS_VISIBLE) != 0;
    w.style = style & ~DWORD(WS_VISIBLE);
    w.exStyle = exStyle;
    w.parent = child ? parent : s.desktop;
    w.owner = child ? HWND{} : topLevelOf(parent);
    // An owner's top-most band carries its owned windows.
    if (!child && w.owner && (window(w.owner)->exStyle & WS_EX_TOPMOST)) w.exStyle |= WS_EX_TOPMOST;
    w.id = child ? WORD(menu.value()) : 0;
    w.extra.assign(std::size_t(c->windowExtra), 0);

    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        // No cascading here: a default window gets the middle of the screen.
        if (width == CW_USEDEFAULT || width == 0)
            width = INT(s.screenWidth * 3 / 4), height = INT(s.screenHeight * 3 / 4);
        if (x == CW_USEDEFAULT) x = INT(s.screenWidth / 8), y = INT(s.screenHeight / 8);
    }
    w.windowRect = toScreen(w, x, y, std::max<int>(width, 0), std::max<int>(height, 0));
    w.clientRect = w.windowRect;

    const uint16_t value = s.system.handles().insert(std::move(made));
    if (!value) return nullptr;
    HWND handle(value);
    Window* wp = window(handle);
    wp->handle = handle;
    window(wp->parent)->children.push_back(handle);
    // A new top-level window goes on top; a new child below its siblings,
    // so that the children of a window stand in the order they were made
    // (a dialog's tab order is that order).
    placeInZOrder(handle, child ? HWND_BOTTOM : HWND_TOP);

    CREATESTRUCT cs{};
    cs.lpCreateParams = createParams;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;

    // A failure from here on destroys what was made, with its messages.
    auto fail = [&]() -> HWND {
        if (window(handle)) {
            Window* dying = window(handle);
            if (dying->created)
                DestroyWindow(handle);
            else {
                // Refused at WM_NCCREATE: it never was, so only WM_NCDESTROY.
                dying->destroying = true;
                destroyTree(handle, false);
            }
        }
        return nullptr;
    };

    if (!child || (style & WS_THICKFRAME)) {
        MINMAXINFO info{};
        info.ptMaxSize = {INT(s.screenWidth), INT(s.screenHeight)};
        info.ptMaxPosition = {0, 0};
        info.ptMinTrackSize = {INT(GetSystemMetrics(SM_CXMINTRACK)),
                               INT(GetSystemMetrics(SM_CYMINTRACK))};
        info.ptMaxTrackSize = {INT(s.screenWidth), INT(s.screenHeight)};
        sendMessage(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        if (!window(handle)) return nullptr;
        // Only a window that can be sized is held to the tracking size.
        if (style & WS_THICKFRAME) {
            Window* g = window(handle);
            const int cw =
                std::clamp<int>(g->windowRect.width(), info.ptMinTrackSize.x,
                                std::max<int>(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
            const int ch =
                std::clamp<int>(g->windowRect.height(), info.ptMinTrackSize.y,
                                std::max<int>(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
            g->windowRect = Rect::fromSize(g->windowRect.left, g->windowRect.top, cw, ch);
        }
    }
    if (!sendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail();
    if (!window(handle)) return nullptr;
    window(handle)->created = true;
    {
        Rect client = calcClient(handle, window(handle)->windowRect);
        if (!window(handle)) return nullptr;
        window(handle)->clientRect = client;
    }
    if (sendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
    if (!window(handle) || window(handle)->destroying) return nullptr;

    if (showAfter) ShowWindow(handle, SW_SHOW);
    if (!window(handle) || window(handle)->destroying) return nullptr;
    Window* done = window(handle);
    POINT clientOrigin = inParent(*done, done->clientRect.left, done->clientRect.top);
    sendMessage(handle, WM_SIZE, 0,
                MAKELPARAM(done->clientRect.width(), done->clientRect.height()));
    if (!window(handle)) return nullptr;
    sendMessage(handle, WM_MOVE, 0, MAKELPARAM(clientOrigin.x, clientOrigin.y));
    if (!window(handle) || window(handle)->destroying) return nullptr;
    return handle;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y, INT width,
                  INT height, HWND parent, HMENU menu, HINSTANCE instance, void* createParams) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu,
                          instance, createParams);
}

BOOL DestroyWindow(HWND handle) {
    Window* w = realWindow(handle);
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
    UserState& s = state();
    // Owned windows go first, whole.
    if (!w->isChild()) {
        std::vector<HWND> owned;
        for (HWND top : window(s.desktop)->children)
            if (window(top)->owner == handle) owned.push_back(top);
        for (HWND o : owned) DestroyWindow(o);
    }
    w = window(handle);
    if (!w) return TRUE;
    if (w->visibleStyle())
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    windowGoing(handle);
    if (!window(handle)) return TRUE;
    {
        // What the window covered shows again once it is out of the tree.
        ExposureScope exposure;
        destroyTree(handle);
    }
    pointerOverChangedWindows();
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    return realWindow(handle) != nullptr;
}

HWND GetParent(HWND handle) {
    Window* w = realWindow(handle);
    if (!w) return nullptr;
    return w->isChild() ? w->parent : w->owner;
}

HWND SetParent(HWND childHandle, HWND newParent) {
    Window* w = realWindow(childHandle);
    if (!w) return nullptr;
    HWND to = newParent ? newParent : state().desktop;
    Window* p = window(to);
    if (!p || to == childHandle || IsChild(childHandle, to)) return nullptr;
    HWND old = w->isChild() ? w->parent : HWND{};
    ExposureScope exposure;
    POINT at = inParent(*w, w->windowRect.left, w->windowRect.top);
    auto& list = window(w->parent)->children;
    list.erase(std::remove(list.begin(), list.end(), childHandle), list.end());
    w->parent = to;
    p->children.insert(p->children.begin(), childHandle);
    Rect rect = toScreen(*w, at.x, at.y, w->windowRect.width(), w->windowRect.height());
    Rect client =
        w->clientRect.offset(rect.left - w->windowRect.left, rect.top - w->windowRect.top);
    setWindowGeometry(childHandle, rect, client);
    return old;
}

HWND GetWindow(HWND handle, UINT relation) {
    Window* w = realWindow(handle);
    if (!w) return nullptr;
    if (relation == GW_OWNER) return w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? HWND{} : w->children.front();
    auto& list = siblingsOf(*w);
    auto at = std::find(list.begin(), list.end(), handle);
    switch (relation) {
        case GW_HWNDFIRST: return list.front();
        case GW_HWNDLAST: return list.back();
        case GW_HWNDNEXT: return (at + 1 < list.end()) ? *(at + 1) : HWND{};
        case GW_HWNDPREV: return (at > list.begin()) ? *(at - 1) : HWND{};
        default: return nullptr;
    }
}

HWND GetDesktopWindow() {
    return state().desktop;
}

HWND GetTopWindow(HWND handle) {
    Window* w = handle ? realWindow(handle) : window(state().desktop);
    if (!w || w->children.empty()) return nullptr;
    return w->children.front();
}

BOOL IsChild(HWND parent, HWND handle) {
    Window* w = realWindow(handle);
    while (w && w->isChild()) {
        if (w->parent == parent) return TRUE;
        w = realWindow(w->parent);
    }
    return FALSE;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
    std::shared_ptr<WindowClass> c;
    if (className) {
        c = findClass(className, nullptr);
        if (!c) return nullptr;
    }
    for (HWND top : window(state().desktop)->children) {
        Window* w = window(top);
        if (c && w->windowClass != c) continue;
        if (windowName && w->text != windowName) continue;
        return top;
    }
    return nullptr;
}

LONG GetWindowLong(HWND handle, INT index) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWL_WNDPROC: return tokenFor(w->procedure);
        default: break;
    }
    if (index < 0 || std::size_t(index) + 4 > w->extra.size()) return 0;
    uint32_t v;
    std::memcpy(&v, w->extra.data() + index, 4);
    return static_cast<LONG>(v);
}

LONG SetWindowLong(HWND handle, INT index, LONG value) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    LONG old = GetWindowLong(handle, index);
    switch (index) {
        case GWL_STYLE: w->style = static_cast<DWORD>(value); return old;
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); return old;
        case GWL_WNDPROC: {
            WNDPROC procedure = procedureFromToken(value);
            if (!procedure) return 0;
            w->procedure = procedure;
            return old;
        }
        default: break;
    }
    if (index < 0 || std::size_t(index) + 4 > w->extra.size()) return 0;
    uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(w->extra.data() + index, &v, 4);
    return old;
}

WORD GetWindowWord(HWND handle, INT index) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    switch (index) {
        case GWW_HINSTANCE: return w->instance.value();
        case GWW_HWNDPARENT: return (w->isChild() ? w->parent : w->owner).value();
        case GWW_ID: return w->id;
        default: break;
    }
    if (index < 0 || std::size_t(index) + 2 > w->extra.size()) return 0;
    WORD v;
    std::memcpy(&v, w->extra.data() + index, 2);
    return v;
}

WORD SetWindowWord(HWND handle, INT index, WORD value) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    WORD old = GetWindowWord(handle, index);
    switch (index) {
        case GWW_HINSTANCE: w->instance = HINSTANCE(value); return old;
        case GWW_ID: w->id = value; return old;
        case GWW_HWNDPARENT:
            if (w->isChild()) {
                SetParent(handle, HWND(value));
            } else if (!value || realWindow(HWND(value))) {
                // An owner may not be the window itself or one it owns, at
                // any depth: the chain of owners must end.
                HWND owner = topLevelOf(HWND(value));
                for (HWND o = owner; o; o = window(o) ? window(o)->owner : HWND{})
                    if (o == handle) return 0;
                w->owner = owner;
            }
            return old;
        default: break;
    }
    if (index < 0 || std::size_t(index) + 2 > w->extra.size()) return 0;
    std::memcpy(w->extra.data() + index, &value, 2);
    return old;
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
    if (index == GCL_WNDPROC) return tokenFor(w->windowClass->procedure);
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

void GetWindowRect(HWND handle, RECT* out) {
    Window* w = window(handle);
    if (!w || !out) return;
    *out = {INT(w->windowRect.left), INT(w->windowRect.top), INT(w->windowRect.right),
            INT(w->windowRect.bottom)};
}

void GetClientRect(HWND handle, RECT* out) {
    Window* w = window(handle);
    if (!w || !out) return;
    *out = {0, 0, INT(w->clientRect.width()), INT(w->clientRect.height())};
}

void ClientToScreen(HWND handle, POINT* point) {
    Window* w = window(handle);
    if (!w || !point) return;
    point->x = INT(point->x + w->clientRect.left);
    point->y = INT(point->y + w->clientRect.top);
}

void ScreenToClient(HWND handle, POINT* point) {
    Window* w = window(handle);
    if (!w || !point) return;
    point->x = INT(point->x - w->clientRect.left);
    point->y = INT(point->y - w->clientRect.top);
}

HWND WindowFromPoint(POINT point) {
    HWND found;
    Window* level = window(state().desktop);
    // Down the tree: the top visible window at the point on each level;
    // a disabled child leaves the point to its parent.
    for (;;) {
        HWND next;
        for (HWND h : level->children) {
            Window* w = window(h);
            if (!w->visibleStyle() || !w->windowRect.contains(point.x, point.y)) continue;
            if (w->isChild() && w->disabled()) continue;
            next = h;
            break;
        }
        if (!next) return found;
        found = next;
        level = window(next);
        if (!level->clientRect.contains(point.x, point.y)) return found;
    }
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    Window* p = realWindow(parent);
    if (!p) return nullptr;
    const int x = point.x + p->clientRect.left, y = point.y + p->clientRect.top;
    if (!p->windowRect.contains(x, y)) return nullptr;
    for (HWND h : p->children)
        if (window(h)->windowRect.contains(x, y)) return h;
    return parent;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
    Window* w = realWindow(handle);
    if (!w) return FALSE;
    POINT at = inParent(*w, w->windowRect.left, w->windowRect.top);
    WINDOWPOS pos{handle, insertAfter, x, y, width, height, flags};
    if (flags & SWP_NOMOVE) pos.x = at.x, pos.y = at.y;
    if (flags & SWP_NOSIZE)
        pos.cx = INT(w->windowRect.width()), pos.cy = INT(w->windowRect.height());
    if ((flags & SWP_SHOWWINDOW) && w->visibleStyle()) pos.flags &= ~UINT(SWP_SHOWWINDOW);
    if ((flags & SWP_HIDEWINDOW) && !w->visibleStyle()) pos.flags &= ~UINT(SWP_HIDEWINDOW);
    sendMessage(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    w = realWindow(handle);
    if (!w) return FALSE;
    flags = pos.flags;

    const Rect oldRect = w->windowRect;
    const bool wasVisible = w->visibleStyle();
    {
        ExposureScope exposure;
        // SWP_NOZORDER ignores the place asked for, the top-most bands too.
        if (!(flags & SWP_NOZORDER)) {
            if (!w->isChild() && pos.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (!w->isChild() && pos.hwndInsertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~DWORD(WS_EX_TOPMOST);
            placeInZOrder(handle, pos.hwndInsertAfter);
        }
        Rect rect = toScreen(*w, pos.x, pos.y, std::max<int>(pos.cx, 0), std::max<int>(pos.cy, 0));
        if (rect != oldRect || (flags & SWP_FRAMECHANGED)) {
            Rect client = w->clientRect.offset(rect.left - oldRect.left, rect.top - oldRect.top);
            if (rect.width() != oldRect.width() || rect.height() != oldRect.height() ||
                (flags & SWP_FRAMECHANGED)) {
                w->windowRect = rect;
                client = calcClient(handle, rect);
                w = realWindow(handle);
                if (!w) return FALSE;
            }
            setWindowGeometry(handle, rect, client);
        }
        if (w->windowRect != oldRect) w->savedBits.clear();
        if ((flags & SWP_SHOWWINDOW) && !wasVisible) saveBitsUnder(handle);
        if ((flags & SWP_HIDEWINDOW) && wasVisible) restoreSavedBits(handle);
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~DWORD(WS_VISIBLE);
        // A shown or resized window paints all of itself; the exposure
        // picture covers what a move uncovered elsewhere.
        if (!(flags & SWP_NOREDRAW) && w->visibleStyle() &&
            (!wasVisible || (flags & SWP_FRAMECHANGED) ||
             w->windowRect.width() != oldRect.width() ||
             w->windowRect.height() != oldRect.height())) {
            invalidateFrame(handle);
            invalidate(handle, Region(Rect{0, 0, w->clientRect.width(), w->clientRect.height()}),
                       true, true);
        }
    }
    if (flags & SWP_HIDEWINDOW) windowGoing(handle);
    sendMessage(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    w = realWindow(handle);
    if (!w) return TRUE;
    if (!(flags & SWP_NOACTIVATE) && !w->isChild() && w->visibleStyle() && !w->destroying)
        activate(handle, false, false);
    pointerOverChangedWindows();
    return TRUE;
}

BOOL MoveWindow(HWND handle, INT x, INT y, INT width, INT height, BOOL repaint) {
    return SetWindowPos(handle, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

void BringWindowToTop(HWND handle) {
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND handle, INT command) {
    Window* w = realWindow(handle);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visibleStyle() ? TRUE : FALSE;
    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        sendMessage(handle, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return wasVisible;
    }
    // Minimized and maximized states are not kept: the module has no use for
    // them, so every showing command shows the window as it is.
    const bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                           command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
    if (!wasVisible) {
        sendMessage(handle, WM_SHOWWINDOW, TRUE, 0);
        if (!realWindow(handle)) return wasVisible;
    }
    UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
    // A child is neither activated nor moved in its siblings' order.
    if (!activates || w->isChild()) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, flags);
    return wasVisible;
}

BOOL IsWindowVisible(HWND handle) {
    return realWindow(handle) && isVisibleOnScreen(handle) ? TRUE : FALSE;
}

BOOL IsIconic(HWND handle) {
    (void)handle;
    return FALSE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    Window* w = realWindow(handle);
    if (!w) return FALSE;
    const BOOL wasDisabled = w->disabled() ? TRUE : FALSE;
    if (bool(enable) == !wasDisabled) return wasDisabled;
    UserState& s = state();
    if (enable) {
        w->style &= ~DWORD(WS_DISABLED);
    } else {
        w->style |= WS_DISABLED;
        // A disabled window keeps no focus and no capture.
        if (s.focus == handle || IsChild(handle, s.focus)) SetFocus(nullptr);
        if (s.capture == handle) ReleaseCapture();
    }
    sendMessage(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle) {
    Window* w = realWindow(handle);
    return w && !w->disabled() ? TRUE : FALSE;
}

void SetWindowText(HWND handle, LPCSTR text) {
    if (!realWindow(handle)) return;
    sendMessage(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

INT GetWindowText(HWND handle, LPSTR out, INT size) {
    if (!realWindow(handle) || !out || size <= 0) return 0;
    out[0] = '\0';
    return static_cast<INT>(
        sendMessage(handle, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(out)));
}

INT GetWindowTextLength(HWND handle) {
    if (!realWindow(handle)) return 0;
    return static_cast<INT>(sendMessage(handle, WM_GETTEXTLENGTH, 0, 0));
}

LRESULT CallWindowProc(WNDPROC procedure, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // A token from GetWindowLong(GWL_WNDPROC), cast to a procedure, is the
    // LONG sign-extended: all bits above the low 16 set.
    const uintptr_t bits = reinterpret_cast<uintptr_t>(procedure);
    if ((bits >> 16) == (~uintptr_t{0} >> 16)) {
        procedure = procedureFromToken(static_cast<LONG>(static_cast<uint32_t>(bits)));
    }
    if (!procedure) return 0;
    return procedure(handle, message, wParam, lParam);
}
