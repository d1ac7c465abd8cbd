// Where windows are: their order among their siblings (the top-most band
// and owned windows above their owners), their rectangles, SetWindowPos and
// ShowWindow, and the window at a point.
#include <algorithm>
#include <optional>

#include "rect.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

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

}  // namespace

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

Rect rectFromParent(const Window& w, int x, int y, int width, int height) {
    const Window* p = window(w.parent);
    const int ox = (w.isChild() && p) ? p->clientRect.left : 0;
    const int oy = (w.isChild() && p) ? p->clientRect.top : 0;
    return Rect::fromSize(x + ox, y + oy, width, height);
}

POINT pointInParent(const Window& w, int screenX, int screenY) {
    const Window* p = window(w.parent);
    if (w.isChild() && p)
        return {INT(screenX - p->clientRect.left), INT(screenY - p->clientRect.top)};
    return {INT(screenX), INT(screenY)};
}

Rect calcClientRect(HWND handle, const Rect& windowRect) {
    Window* w = window(handle);
    POINT o = pointInParent(*w, windowRect.left, windowRect.top);
    const int ox = windowRect.left - o.x, oy = windowRect.top - o.y;
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = toRECT(windowRect.offset(-ox, -oy));
    sendMessage(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
    Rect client = fromRECT(params.rgrc[0]).offset(ox, oy);
    // A client area never reaches outside its window.
    client = client.intersected(windowRect);
    if (client.empty())
        client = Rect{windowRect.left, windowRect.top, windowRect.left, windowRect.top};
    return client;
}

namespace {

// The window at the point within `handle` (whose window rectangle holds it):
// its children first, top first, when the point is in its client area, then
// the window itself by its WM_NCHITTEST. A window that answers HTTRANSPARENT
// passes the point on to what lies beneath it; nothing at all when every
// window here does.
std::optional<PointHit> hitWithin(HWND handle, int x, int y) {
    Window* w = realWindow(handle);
    if (!w) return std::nullopt;
    if (w->clientRect.contains(x, y)) {
        const std::vector<HWND> children = w->children;
        for (HWND child : children) {
            Window* c = realWindow(child);
            // A disabled child is not there for the mouse: its parent, or a
            // sibling beneath it, takes the point.
            if (!c || !c->visibleStyle() || c->disabled() || !c->windowRect.contains(x, y))
                continue;
            if (auto found = hitWithin(child, x, y)) return found;
        }
    }
    if (!realWindow(handle)) return std::nullopt;
    const INT hit = INT(SHORT(sendMessage(handle, WM_NCHITTEST, 0, MAKELPARAM(x, y))));
    if (!realWindow(handle) || hit == HTTRANSPARENT) return std::nullopt;
    return PointHit{handle, hit};
}

}  // namespace

PointHit windowAtPoint(int x, int y, bool disabledTopLevelHit) {
    const std::vector<HWND> tops = window(state().desktop)->children;
    for (HWND top : tops) {
        Window* t = realWindow(top);
        if (!t || !t->visibleStyle() || !t->windowRect.contains(x, y)) continue;
        // A disabled window takes the point without being asked: it answers
        // nothing, and a press on it only beeps.
        if (t->disabled()) {
            if (disabledTopLevelHit) return {top, HTERROR};
            continue;
        }
        if (auto found = hitWithin(top, x, y)) return *found;
    }
    return {};
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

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

HWND GetTopWindow(HWND handle) {
    Window* w = handle ? realWindow(handle) : window(state().desktop);
    if (!w || w->children.empty()) return nullptr;
    return w->children.front();
}

void GetWindowRect(HWND handle, RECT* out) {
    Window* w = window(handle);
    if (!w || !out) return;
    *out = toRECT(w->windowRect);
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
    // As the mouse finds windows, but a disabled window is not retrieved: the
    // search goes on beneath it.
    return windowAtPoint(point.x, point.y, false).window;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    Window* p = realWindow(parent);
    if (!p) return nullptr;
    const int x = point.x + p->clientRect.left, y = point.y + p->clientRect.top;
    if (!p->windowRect.contains(x, y)) return nullptr;
    // No hit test and no skipping: hidden and disabled children count too.
    for (HWND h : p->children)
        if (window(h)->windowRect.contains(x, y)) return h;
    return parent;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
    Window* w = realWindow(handle);
    if (!w) return FALSE;
    POINT at = pointInParent(*w, w->windowRect.left, w->windowRect.top);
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
        Rect rect =
            rectFromParent(*w, pos.x, pos.y, std::max<int>(pos.cx, 0), std::max<int>(pos.cy, 0));
        if (rect != oldRect || (flags & SWP_FRAMECHANGED)) {
            Rect client = w->clientRect.offset(rect.left - oldRect.left, rect.top - oldRect.top);
            if (rect.width() != oldRect.width() || rect.height() != oldRect.height() ||
                (flags & SWP_FRAMECHANGED)) {
                w->windowRect = rect;
                client = calcClientRect(handle, rect);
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

BOOL IsIconic(HWND handle) {
    (void)handle;
    return FALSE;
}
