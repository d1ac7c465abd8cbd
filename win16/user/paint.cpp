// Painting: update regions, WM_PAINT and BeginPaint / EndPaint, the DCs of
// windows with their visible regions as clip, and the desktop, which paints
// back the picture the screen had before the first window.
#include <algorithm>

#include "gdi/display.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

Rect clientBounds(const Window& w) {
    return {0, 0, w.clientRect.width(), w.clientRect.height()};
}

HDC makeDisplayDC(HWND handle, bool whole, bool paint, const Region& paintRegion) {
    UserState& s = state();
    if (s.system.faults().shouldFail(paint ? "BeginPaint" : "GetDC")) return nullptr;
    HDC dc;
    if (!handle) {
        // The screen DC draws over and under every window: no saved bits
        // can be trusted after it.
        discardSavedBits(Rect{0, 0, s.screenWidth, s.screenHeight}, nullptr);
        dc = gdi::createDisplayDC(nullptr, 0, 0, Region(Rect{0, 0, s.screenWidth, s.screenHeight}));
    } else {
        Window* w = realWindow(handle);
        if (!w) return nullptr;
        // A window below saved bits that gets a DC may draw under them, even
        // if its drawing is clipped away there: the bits would show what it
        // had before, so they go (as Windows discards them when something
        // draws below).
        discardSavedBits(w->windowRect, handle);
        Region visible = visibleRegion(handle, whole, false);
        if (paint) {
            Region onScreen = paintRegion;
            onScreen.offset(w->clientRect.left, w->clientRect.top);
            visible.intersect(onScreen);
        }
        const Rect& origin = whole ? w->windowRect : w->clientRect;
        dc = gdi::createDisplayDC(handle, origin.left, origin.top, visible);
    }
    if (dc) {
        s.displayDCs.push_back(DisplayDC{dc, handle, whole, paint, paintRegion});
        // A window painting might paint over the caret: it is off the
        // screen until EndPaint.
        if (paint) suspendCaret();
    }
    return dc;
}

bool releaseDisplay(HDC dc, bool paint) {
    auto& list = state().displayDCs;
    auto found =
        std::find_if(list.begin(), list.end(), [dc](const DisplayDC& d) { return d.dc == dc; });
    if (found == list.end() || found->paint != paint) return false;
    list.erase(found);
    const bool released = gdi::releaseDisplayDC(dc) != FALSE;
    if (paint) resumeCaret();
    return released;
}

}  // namespace

void invalidate(HWND handle, const Region& clientRegion, bool erase, bool includeChildren) {
    Window* w = realWindow(handle);
    if (!w) return;
    Region part = clientRegion;
    part.intersect(clientBounds(*w));
    if (part.empty()) return;
    w->update.unite(part);
    if (erase) w->erasePending = true;
    // What is saved above this area no longer shows what will be here.
    discardSavedBits(part.bounds().offset(w->clientRect.left, w->clientRect.top), handle);
    // A parent that does not clip its children paints over them, so they
    // must paint again too.
    if (!includeChildren || (w->style & WS_CLIPCHILDREN)) return;
    std::vector<HWND> children = w->children;
    const int ox = w->clientRect.left, oy = w->clientRect.top;
    for (HWND child : children) {
        Window* c = realWindow(child);
        if (!c || !c->visibleStyle()) continue;
        Region onChild = part;
        onChild.offset(ox, oy);
        onChild.intersect(c->windowRect);
        if (onChild.empty()) continue;
        Region frame = onChild;
        frame.subtract(c->clientRect);
        if (!frame.empty()) c->framePending = true;
        onChild.offset(-c->clientRect.left, -c->clientRect.top);
        invalidate(child, onChild, erase, true);
    }
}

void invalidateFrame(HWND handle) {
    if (Window* w = realWindow(handle); w && w->windowRect != w->clientRect) w->framePending = true;
}

void paintDesktop(const Region& screenRegion) {
    state().desktopPicture.paint(screenRegion);
}

HWND windowNeedingPaint() {
    for (HWND h : allWindows()) {
        Window* w = realWindow(h);
        if (!w || (w->update.empty() && !w->framePending)) continue;
        if (isVisibleOnScreen(h)) return h;
    }
    return nullptr;
}

void saveBitsUnder(HWND handle) {
    Window* w = realWindow(handle);
    if (!w || !(w->windowClass->style & CS_SAVEBITS)) return;
    w->savedBits = gdi::ScreenPicture::take(w->windowRect);
}

void restoreSavedBits(HWND handle) {
    Window* w = realWindow(handle);
    if (!w || w->savedBits.empty()) return;
    const Rect r = w->savedBits.rect();
    // Saved under this very rectangle, or they mean nothing.
    if (w->windowRect.intersected(gdi::screenBounds()) == r) {
        // Only where the window (or one of its children) shows: a window
        // above it keeps its pixels.
        Region shown;
        std::vector<HWND> pending{handle};
        while (!pending.empty()) {
            HWND h = pending.back();
            pending.pop_back();
            shown.unite(visibleRegion(h, true, true));
            if (Window* c = window(h))
                pending.insert(pending.end(), c->children.begin(), c->children.end());
        }
        shown.intersect(r);
        w->savedBits.paint(shown);
        state().restored.unite(shown);
    }
    w->savedBits.clear();
}

namespace {

// Whether top-level window `a` stands above top-level window `b`.
bool isAbove(HWND a, HWND b) {
    const auto& order = window(state().desktop)->children;
    auto at = std::find(order.begin(), order.end(), a);
    auto bt = std::find(order.begin(), order.end(), b);
    return at != order.end() && bt != order.end() && at < bt;
}

}  // namespace

void discardSavedBits(const Rect& screenArea, HWND changed) {
    for (HWND h : allWindows()) {
        Window* w = window(h);
        if (w->savedBits.empty() || !w->savedBits.rect().intersects(screenArea)) continue;
        // A window's own painting (or its children's) is not under it, nor
        // is a window above it.
        if (changed && (h == changed || IsChild(h, changed))) continue;
        if (changed && isAbove(topLevelOf(changed), topLevelOf(h))) continue;
        w->savedBits.clear();
    }
}

void forgetDisplayDCsOf(HWND handle) {
    // A DC the program did not release stays alive (the accounting shows
    // it), but it has nothing left to draw on.
    for (DisplayDC& d : state().displayDCs)
        if (d.window == handle) gdi::setDisplayDCGeometry(d.dc, 0, 0, Region{});
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

void InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
    if (!handle) {
        // Every window, and the desktop under them.
        for (HWND h : allWindows()) {
            Window* w = window(h);
            if (w->isDesktop) continue;
            invalidateFrame(h);
            invalidate(h, Region(clientBounds(*w)), erase, false);
        }
        paintDesktop(visibleRegion(state().desktop, true, true));
        return;
    }
    Window* w = realWindow(handle);
    if (!w) return;
    Rect r = rect ? Rect{rect->left, rect->top, rect->right, rect->bottom} : clientBounds(*w);
    invalidate(handle, Region(r), erase != FALSE, true);
}

void ValidateRect(HWND handle, const RECT* rect) {
    Window* w = realWindow(handle);
    if (!w) return;
    if (!rect) {
        w->update.clear();
        w->erasePending = false;
        return;
    }
    w->update.subtract(Rect{rect->left, rect->top, rect->right, rect->bottom});
    if (w->update.empty()) w->erasePending = false;
}

void InvalidateRgn(HWND handle, HRGN region, BOOL erase) {
    Window* w = realWindow(handle);
    if (!w) return;
    invalidate(handle, region ? gdi::regionOf(region) : Region(clientBounds(*w)), erase != FALSE,
               true);
}

void ValidateRgn(HWND handle, HRGN region) {
    Window* w = realWindow(handle);
    if (!w) return;
    if (!region) {
        ValidateRect(handle, nullptr);
        return;
    }
    w->update.subtract(gdi::regionOf(region));
    if (w->update.empty()) w->erasePending = false;
}

BOOL GetUpdateRect(HWND handle, RECT* out, BOOL erase) {
    Window* w = realWindow(handle);
    if (!w) return FALSE;
    const Rect bounds = w->update.bounds();
    if (out) *out = {INT(bounds.left), INT(bounds.top), INT(bounds.right), INT(bounds.bottom)};
    if (w->update.empty()) return FALSE;
    if (erase && w->erasePending) {
        w->erasePending = false;
        if (HDC dc = makeDisplayDC(handle, false, true, w->update)) {
            sendMessage(handle, WM_ERASEBKGND, dc.value(), 0);
            releaseDisplay(dc, true);
        }
    }
    return TRUE;
}

void UpdateWindow(HWND handle) {
    std::vector<HWND> pending{handle};
    while (!pending.empty()) {
        HWND h = pending.back();
        pending.pop_back();
        Window* w = realWindow(h);
        if (!w || !isVisibleOnScreen(h)) continue;
        if (!w->update.empty() || w->framePending) sendMessage(h, WM_PAINT, 0, 0);
        if ((w = realWindow(h)))
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
                pending.push_back(*it);
    }
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
    Window* w = realWindow(handle);
    if (!w || !paint) return nullptr;
    *paint = PAINTSTRUCT{};
    if (w->framePending) {
        sendMessage(handle, WM_NCPAINT, 1, 0);
        w = realWindow(handle);
        if (!w) return nullptr;
        w->framePending = false;
    }
    Region region = w->update;
    const bool erase = w->erasePending;
    w->update.clear();
    w->erasePending = false;
    HDC dc = makeDisplayDC(handle, false, true, region);
    if (!dc) return nullptr;
    paint->hdc = dc;
    const Rect bounds = region.bounds();
    paint->rcPaint = {INT(bounds.left), INT(bounds.top), INT(bounds.right), INT(bounds.bottom)};
    paint->fErase = FALSE;
    if (erase) {
        // fErase tells the program the background is still to be painted:
        // the window procedure answered 0 to WM_ERASEBKGND.
        paint->fErase = sendMessage(handle, WM_ERASEBKGND, dc.value(), 0) ? FALSE : TRUE;
    }
    return dc;
}

void EndPaint(HWND handle, const PAINTSTRUCT* paint) {
    (void)handle;
    if (!paint || !paint->hdc) return;
    releaseDisplay(paint->hdc, true);
}

HDC GetDC(HWND handle) {
    if (handle && !realWindow(handle)) return nullptr;
    return makeDisplayDC(handle, false, false, {});
}

HDC GetWindowDC(HWND handle) {
    if (handle && !realWindow(handle)) return nullptr;
    return makeDisplayDC(handle, true, false, {});
}

INT ReleaseDC(HWND handle, HDC dc) {
    (void)handle;
    return releaseDisplay(dc, false) ? 1 : 0;
}

INT FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return FALSE;
    const WORD value = brush.value();
    if (value >= 1 && value <= COLOR_BTNHIGHLIGHT + 1) {
        // COLOR_xxx + 1 stands for the system colour, as in a class brush.
        HBRUSH solid = CreateSolidBrush(GetSysColor(INT(value - 1)));
        const BOOL done = gdi::fillRect(dc, *rect, solid);
        DeleteObject(solid);
        return done;
    }
    return gdi::fillRect(dc, *rect, brush);
}

INT FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return FALSE;
    return gdi::frameRect(dc, *rect, brush);
}

void InvertRect(HDC dc, const RECT* rect) {
    if (!rect) return;
    PatBlt(dc, rect->left, rect->top, INT(rect->right - rect->left), INT(rect->bottom - rect->top),
           DSTINVERT);
}

void DrawFocusRect(HDC dc, const RECT* rect) {
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return;
    // Every other pixel of the outline inverted, so a second call takes it
    // away again.
    auto flip = [dc](int x, int y) {
        const COLORREF under = GetPixel(dc, INT(x), INT(y));
        if (under != CLR_INVALID) SetPixel(dc, INT(x), INT(y), under ^ 0xFFFFFF);
    };
    for (int x = rect->left; x < rect->right; x += 2) {
        flip(x, rect->top);
        if (rect->bottom - 1 > rect->top) flip(x, rect->bottom - 1);
    }
    for (int y = rect->top + 2; y < rect->bottom - 1; y += 2) {
        flip(rect->left, y);
        if (rect->right - 1 > rect->left) flip(rect->right - 1, y);
    }
}
