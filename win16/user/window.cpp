// Windows: creation and destruction in the order Windows sends their
// messages, the window tree, and what a window keeps: its words and longs,
// its procedure, its text and whether it is enabled.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sysmenu.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

// Procedures are pointers, wider than the LONG that GetWindowLong returns:
// it hands out a token that names the procedure instead, and CallWindowProc
// and SetWindowLong take the token back. Tokens are values no procedure
// address can have.
constexpr uint32_t kProcedureTokenBase = 0xFFFF0000u;
// Entries are appended and never removed or moved, so a token handed out once names the same
// procedure from then on.
std::vector<WNDPROC>& procedureTokens() {
    static std::vector<WNDPROC> tokens;
    return tokens;
}

// The tree of `handle` is gone: WM_DESTROY to the window, then to its
// children, which are destroyed whole; WM_NCDESTROY to the window last.
void destroyTree(HWND handle, bool sendDestroy = true) {
    // Children reach this point by recursion, not through DestroyWindow, so the flag is set here
    // too. A handler that calls DestroyWindow on a window marked this way gets FALSE instead of
    // starting a second destruction.
    if (Window* w = window(handle)) w->destroying = true;
    if (sendDestroy) sendMessage(handle, WM_DESTROY, 0, 0);
    // The WM_DESTROY handler can run arbitrary code, so the window is looked up again rather than
    // trusting a pointer taken before the message.
    Window* w = window(handle);
    if (!w) return;
    // A copy is walked because each child erases itself from this window's list further down in
    // its own destroyTree call.
    std::vector<HWND> children = w->children;
    for (HWND child : children) destroyTree(child);
    killTimersOf(handle);
    caretWindowGoing(handle);
    // The window is still in the handle table and in its parent's list here, so its procedure can
    // use the handle while it handles this last message.
    sendMessage(handle, WM_NCDESTROY, 0, 0);
    forgetDisplayDCsOf(handle);
    destroySystemMenu(handle);
    w = window(handle);
    if (!w) return;
    UserState& s = state();
    // Messages still queued for the handle are dropped, so none is delivered later to a window
    // that no longer exists.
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
    // Any state that names this window is reset before its handle goes. The last click is only
    // marked invalid, so its window field must not be read without checking that flag.
    if (s.focus == handle) s.focus = nullptr;
    if (s.active == handle) s.active = nullptr;
    if (s.capture == handle) s.capture = nullptr;
    if (s.lastActive == handle) s.lastActive = nullptr;
    if (s.lastClick.window == handle) s.lastClick.valid = false;
    // The table took ownership of the Window in CreateWindowEx, so this comes last and w must not
    // be used after it.
    s.system.handles().remove(handle.value());
}

}  // namespace

// A procedure already in the list gets its old token again; a new one is appended. The token holds
// the position plus one: the first procedure gets 0xFFFF0001, the third 0xFFFF0003.
LONG procedureToken(WNDPROC procedure) {
    auto& tokens = procedureTokens();
    auto found = std::find(tokens.begin(), tokens.end(), procedure);
    std::size_t index = std::size_t(found - tokens.begin());
    if (found == tokens.end()) {
        // The position plus one has to fit in the low 16 bits. The 65535th entry gets 0xFFFFFFFF;
        // one more would spill into the base, so 0 is returned, which is no token.
        if (tokens.size() >= 0xFFFF) return 0;
        tokens.push_back(procedure);
    }
    return static_cast<LONG>(kProcedureTokenBase | (index + 1));
}

// Takes a token apart again: the high half must match the base and the low half must be between 1
// and the number of entries. With three entries, 0xFFFF0003 gives tokens[2], while 0xFFFF0000 and
// 0xFFFF0004 give null.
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

// Climbs the parent links until it meets a window that is not a child. A handle that names no
// window gives a null handle, and a broken parent link ends the climb at the last window found.
HWND topLevelOf(HWND handle) {
    Window* w = realWindow(handle);
    while (w && w->isChild()) {
        Window* p = realWindow(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : HWND{};
}

void destroyWindowsOfTask() {
    UserState& s = state();
    for (;;) {
        // The desktop and its list are read afresh on each pass, because one DestroyWindow can
        // take several top-level windows with it and run handlers that change the list.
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

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y,
                    INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* createParams) {
    UserState& s = state();
    auto c = findClass(className, instance);
    if (!c) return nullptr;
    const bool child = (style & WS_CHILD) != 0;
    Window* parentWindow = realWindow(parent);
    if (child && !parentWindow) return nullptr;
    // A top-level window may do without a parent, but one that is named has to exist.
    if (parent && !parentWindow) return nullptr;
    // Asked before anything is made, so a refusal here leaves nothing to undo.
    if (s.system.faults().shouldFail("CreateWindow", c->name)) return nullptr;

    auto made = std::make_unique<Window>();
    Window& w = *made;
    w.windowClass = c;
    w.procedure = c->procedure;
    w.instance = instance;
    // An overlapped window always has a caption and clips its siblings.
    if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // The dialog frame wins over the sizing frame. Dropping the bit here also keeps the window out
    // of the tracking-size clamp below.
    if (exStyle & WS_EX_DLGMODALFRAME) style &= ~DWORD(WS_THICKFRAME);
    // The stored style starts without WS_VISIBLE, so the window stays hidden through WM_NCCREATE
    // and WM_CREATE, and ShowWindow shows it at the end. The local style keeps the bit, and the
    // CREATESTRUCT reports it.
    const bool showAfter = (style & WS_VISIBLE) != 0;
    w.style = style & ~DWORD(WS_VISIBLE);
    w.exStyle = exStyle;
    // For a top-level window the parent argument means the owner, and the tree parent is the
    // desktop. A dialog that names a button as its parent is owned by the top-level window that
    // holds the button.
    w.parent = child ? parent : s.desktop;
    w.owner = child ? HWND{} : topLevelOf(parent);
    // An owner's top-most band carries its owned windows.
    if (!child && w.owner && (window(w.owner)->exStyle & WS_EX_TOPMOST)) w.exStyle |= WS_EX_TOPMOST;
    // For a child the menu argument carries its control number instead of a menu.
    w.id = child ? WORD(menu.value()) : 0;
    // These zeroed bytes are what the word and long functions address with indexes from 0 up;
    // their count sets the bounds checked there.
    w.extra.assign(std::size_t(c->windowExtra), 0);

    // On a 640 by 480 screen a default size is 480 by 360 and a default position is 80, 60. The
    // default in x or width also replaces y or height, whatever was passed there. A width of 0
    // counts as default only inside this branch.
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        // No cascading here: a default window gets the middle of the screen.
        if (width == CW_USEDEFAULT || width == 0)
            width = INT(s.screenWidth * 3 / 4), height = INT(s.screenHeight * 3 / 4);
        if (x == CW_USEDEFAULT) x = INT(s.screenWidth / 8), y = INT(s.screenHeight / 8);
    }
    w.windowRect = rectFromParent(w, x, y, std::max<int>(width, 0), std::max<int>(height, 0));
    // A placeholder until calcClientRect works out the real client area, after WM_NCCREATE has
    // been accepted.
    w.clientRect = w.windowRect;

    // Ownership passes to the handle table. From here on handlers can destroy the window during
    // any message, so the code looks it up by handle after each one.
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

    // One structure serves both WM_NCCREATE and WM_CREATE. Position and size are those left after
    // the defaults were filled in; the parent and extended style are the caller's own. Nothing a
    // handler changes in it is read back.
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
            // The flag is set once WM_NCCREATE has succeeded, so a -1 from WM_CREATE takes the
            // DestroyWindow path, with WM_DESTROY as well as WM_NCDESTROY.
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

    // This message comes even before WM_NCCREATE, so a procedure must be ready for it before it
    // has set up any data of its own. Of the answer, only the two tracking sizes are used here.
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
            // With a minimum of 100 and a maximum of 640, a width of 50 becomes 100 and one of 900
            // becomes 640. The upper bound is raised to at least the minimum because std::clamp is
            // undefined when its bounds are reversed.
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
    // Set before WM_CREATE is sent, since fail() reads it to choose how to tear the window down.
    window(handle)->created = true;
    {
        // The result is kept in a local and stored only after a new lookup, as the window may have
        // gone during the calculation.
        Rect client = calcClientRect(handle, window(handle)->windowRect);
        if (!window(handle)) return nullptr;
        window(handle)->clientRect = client;
    }
    if (sendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
    // A WM_CREATE handler may have destroyed its own window, or be running inside its destruction;
    // neither may hand the caller a handle.
    if (!window(handle) || window(handle)->destroying) return nullptr;

    if (showAfter) ShowWindow(handle, SW_SHOW);
    if (!window(handle) || window(handle)->destroying) return nullptr;
    Window* done = window(handle);
    // Taken before WM_SIZE is sent, because done may no longer point to a window once that handler
    // has run.
    POINT clientOrigin = pointInParent(*done, done->clientRect.left, done->clientRect.top);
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

// Owned windows are destroyed first, then the window is hidden, and only then does destroyTree
// send the destruction messages. Between these steps the window is looked up again; if a handler
// has already removed it, the result is still TRUE.
BOOL DestroyWindow(HWND handle) {
    Window* w = realWindow(handle);
    if (!w || w->destroying) return FALSE;
    // Set before the first message goes out, so a nested call for the same window returns FALSE at
    // the check above.
    w->destroying = true;
    UserState& s = state();
    // Owned windows go first, whole.
    if (!w->isChild()) {
        // The owned windows are collected first because destroying them changes the desktop's
        // list. Each goes through DestroyWindow, so windows they own in turn go as well.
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

// For a top-level window the answer is its owner, which may be null, and not the desktop that is
// its parent in the tree.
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
    // Moving a window under itself or one of its descendants would make a loop in the tree, and
    // the walks up the parent links would not end.
    if (!p || to == childHandle || IsChild(childHandle, to)) return nullptr;
    // A top-level window has no old parent to report, so null is returned for it even when the
    // move succeeds.
    HWND old = w->isChild() ? w->parent : HWND{};
    ExposureScope exposure;
    // The position is read relative to the old parent, before the link changes, and applied to the
    // new one afterwards. A child at 10, 20 in its old parent lands at 10, 20 in the new one.
    POINT at = pointInParent(*w, w->windowRect.left, w->windowRect.top);
    auto& list = window(w->parent)->children;
    list.erase(std::remove(list.begin(), list.end(), childHandle), list.end());
    w->parent = to;
    // The front of the list is the top of the stacking order, so the window arrives above its new
    // siblings.
    p->children.insert(p->children.begin(), childHandle);
    Rect rect = rectFromParent(*w, at.x, at.y, w->windowRect.width(), w->windowRect.height());
    // The client area shifts by the same distance as the window, which keeps the frame around it
    // unchanged.
    Rect client =
        w->clientRect.offset(rect.left - w->windowRect.left, rect.top - w->windowRect.top);
    setWindowGeometry(childHandle, rect, client);
    return old;
}

HWND GetDesktopWindow() {
    return state().desktop;
}

// Climbs from the handle through its parents, so a descendant at any depth counts, but a window is
// not its own child.
BOOL IsChild(HWND parent, HWND handle) {
    Window* w = realWindow(handle);
    while (w && w->isChild()) {
        if (w->parent == parent) return TRUE;
        w = realWindow(w->parent);
    }
    return FALSE;
}

// Looks through top-level windows only, from the top down, and returns the first match. A null
// class or title matches anything; a title must match exactly, including case.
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
        case GWL_WNDPROC: return procedureToken(w->procedure);
        default: break;
    }
    // All four bytes must lie inside the extra area: with 6 extra bytes, index 2 is accepted and
    // index 3 is not. Negative indexes not handled above also end here.
    if (index < 0 || std::size_t(index) + 4 > w->extra.size()) return 0;
    uint32_t v;
    // Copied bytewise because the index need not be a multiple of four.
    std::memcpy(&v, w->extra.data() + index, 4);
    return static_cast<LONG>(v);
}

LONG SetWindowLong(HWND handle, INT index, LONG value) {
    Window* w = realWindow(handle);
    if (!w) return 0;
    LONG old = GetWindowLong(handle, index);
    switch (index) {
        // Only the stored bits change; no message is sent and nothing is redrawn here.
        case GWL_STYLE: w->style = static_cast<DWORD>(value); return old;
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); return old;
        case GWL_WNDPROC: {
            // Only tokens from GetWindowLong are accepted. Any other value returns 0 and leaves
            // the current procedure in place.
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
                // Goes through SetParent so that the sibling lists and the window's position
                // follow the new parent.
                SetParent(handle, HWND(value));
            } else if (!value || realWindow(HWND(value))) {
                // An owner may not be the window itself or one it owns, at
                // any depth: the chain of owners must end.
                HWND owner = topLevelOf(HWND(value));
                // If A owns B and A is to be owned by B, the walk goes from B to its owner A,
                // finds the handle itself and refuses with 0.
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

// The result tells whether the window was disabled before the call, not whether the call
// succeeded.
BOOL EnableWindow(HWND handle, BOOL enable) {
    Window* w = realWindow(handle);
    if (!w) return FALSE;
    const BOOL wasDisabled = w->disabled() ? TRUE : FALSE;
    // A call that changes nothing sends no WM_ENABLE. Any nonzero enable counts as true.
    if (bool(enable) == !wasDisabled) return wasDisabled;
    UserState& s = state();
    if (enable) {
        w->style &= ~DWORD(WS_DISABLED);
    } else {
        w->style |= WS_DISABLED;
        // A disabled window keeps no focus and no capture.
        if (s.focus == handle || IsChild(handle, s.focus)) SetFocus(nullptr);
        // Unlike the focus, capture is given up only when this very window holds it, not one of
        // its children.
        if (s.capture == handle) ReleaseCapture();
    }
    sendMessage(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Looks at the window's own bit only; a disabled parent makes no difference.
BOOL IsWindowEnabled(HWND handle) {
    Window* w = realWindow(handle);
    return w && !w->disabled() ? TRUE : FALSE;
}

void SetWindowText(HWND handle, LPCSTR text) {
    if (!realWindow(handle)) return;
    // The text goes by message, so the window's procedure decides how to keep it. A null text is
    // sent as an empty string.
    sendMessage(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

INT GetWindowText(HWND handle, LPSTR out, INT size) {
    if (!realWindow(handle) || !out || size <= 0) return 0;
    // The buffer is ended first, so the caller gets a valid empty string even if the procedure
    // writes nothing.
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
    // With 64-bit pointers, token 0xFFFF0001 arrives as 0xFFFFFFFFFFFF0001. Its bits above the low
    // 16 are all set, so it is cut back to 32 bits and looked up; any other value is called as a
    // real address.
    if ((bits >> 16) == (~uintptr_t{0} >> 16)) {
        procedure = procedureFromToken(static_cast<LONG>(static_cast<uint32_t>(bits)));
    }
    // Covers both a null procedure and a token that names no entry.
    if (!procedure) return 0;
    return procedure(handle, message, wParam, lParam);
}
