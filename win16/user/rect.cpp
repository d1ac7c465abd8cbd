// The rectangle functions of USER, on the Rect value type of GDI.
#include <algorithm>

#include "rect.h"

#include "gdi/region.h"
#include "win16/user.h"

using namespace win16;
using namespace win16::user;

// Sets, tests and combines RECT structures for callers of the interface. Comparisons and moves
// work on the fields, while the other geometry goes through fromRECT to a Rect and comes back
// through toRECT. A null pointer makes a function do nothing or answer FALSE, except that
// IsRectEmpty takes a null rectangle as empty.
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

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || fromRECT(*rect).empty();
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && fromRECT(*rect).contains(point.x, point.y);
}

// Both inputs are read before out is written, so out may point to a or b.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    Rect common = fromRECT(*a).intersected(fromRECT(*b));
    *out = toRECT(common);
    return !common.empty();
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    Rect all = fromRECT(*a).united(fromRECT(*b));
    if (all.empty()) {
        SetRectEmpty(out);
        return FALSE;
    }
    *out = toRECT(all);
    return TRUE;
}

BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // The result is a rectangle only when b cuts a whole side off a.
    Region rest(fromRECT(*a));
    rest.subtract(fromRECT(*b));
    Rect bounds = rest.bounds();
    // With a at 0,0,10,10, taking away 0,0,4,10 leaves 4,0,10,10. Taking away 0,0,4,4 leaves an L
    // shape, so the answer is all of a.
    if (!rest.isSimple()) bounds = fromRECT(*a);
    *out = toRECT(bounds);
    return !bounds.empty();
}

// Sums are cut back to 16 bits: 32760 moved by 10 becomes -32766.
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
