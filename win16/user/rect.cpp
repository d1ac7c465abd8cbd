// The rectangle functions of USER, on the Rect value type of GDI.
#include <algorithm>

#include "gdi/region.h"
#include "win16/user.h"

namespace {

win16::Rect toRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

void store(RECT* out, const win16::Rect& r) {
    out->left = static_cast<INT>(r.left);
    out->top = static_cast<INT>(r.top);
    out->right = static_cast<INT>(r.right);
    out->bottom = static_cast<INT>(r.bottom);
}

}  // namespace

void SetRect(RECT* rect, INT left, INT top, INT right, INT bottom) {
    if (!rect) return;
    *rect = {left, top, right, bottom};
}

void SetRectEmpty(RECT* rect) {
    if (rect) *rect = {0, 0, 0, 0};
}

void CopyRect(RECT* destination, const RECT* source) {
    if (destination && source) *destination = *source;
}

BOOL IsRectEmpty(const RECT* rect) { return !rect || toRect(*rect).empty(); }

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && toRect(*rect).contains(point.x, point.y);
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    win16::Rect common = toRect(*a).intersected(toRect(*b));
    store(out, common);
    return !common.empty();
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    win16::Rect all = toRect(*a).united(toRect(*b));
    if (all.empty()) {
        SetRectEmpty(out);
        return FALSE;
    }
    store(out, all);
    return TRUE;
}

BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // The result is a rectangle only when b cuts a whole side off a.
    win16::Region rest(toRect(*a));
    rest.subtract(toRect(*b));
    win16::Rect bounds = rest.bounds();
    if (!rest.isSimple()) bounds = toRect(*a);
    store(out, bounds);
    return !bounds.empty();
}

void OffsetRect(RECT* rect, INT dx, INT dy) {
    if (!rect) return;
    rect->left = static_cast<INT>(rect->left + dx);
    rect->right = static_cast<INT>(rect->right + dx);
    rect->top = static_cast<INT>(rect->top + dy);
    rect->bottom = static_cast<INT>(rect->bottom + dy);
}

void InflateRect(RECT* rect, INT dx, INT dy) {
    if (!rect) return;
    rect->left = static_cast<INT>(rect->left - dx);
    rect->right = static_cast<INT>(rect->right + dx);
    rect->top = static_cast<INT>(rect->top - dy);
    rect->bottom = static_cast<INT>(rect->bottom + dy);
}
