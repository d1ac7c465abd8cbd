// Visible regions: what of each window no window above it covers, the
// exposure that follows a change of the windows, and the live DCs kept in
// step with it.
#include <algorithm>
#include <utility>

#include "gdi/display.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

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
    // The caret is inverted pixels: off the screen while windows change, so
    // that nothing saves, carries or covers a copy of it.
    suspendCaret();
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
    resumeCaret();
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

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

BOOL IsWindowVisible(HWND handle) {
    return realWindow(handle) && isVisibleOnScreen(handle) ? TRUE : FALSE;
}
