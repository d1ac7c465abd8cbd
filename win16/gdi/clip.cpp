// Region objects and the clipping calls of a DC.
#include <algorithm>

#include "gdi_state.h"
#include "win16/gdi.h"

using namespace win16;

namespace {

// Finds the region behind a handle. The result can be null, so the calls below test it before they
// touch the region.
RegionObject* regionOf(HRGN handle) {
    return gdi::object<RegionObject>(handle.value());
}

// Gives the shape code that the region and clip calls return. Emptiness is tested first, so
// SIMPLEREGION is reported for a region that holds something.
INT kindOf(const Region& region) {
    if (region.empty()) return NULLREGION;
    return region.isSimple() ? SIMPLEREGION : COMPLEXREGION;
}

// A rectangle as the calls give it: corners in either order.
Rect ordered(int left, int top, int right, int bottom) {
    // Corners (10, 20) and (3, 5) give {3, 5, 10, 20}, so callers may pass them either way round.
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
}

// The DC's logical rectangle in surface pixels.
Rect toDevice(const DeviceContext& dc, const Rect& r) {
    return {dc.deviceX(r.left), dc.deviceY(r.top), dc.deviceX(r.right), dc.deviceY(r.bottom)};
}

// The clip region as it stands, or the whole of what the DC may draw on when
// none is selected: what IntersectClipRect and ExcludeClipRect start from.
Region currentClip(DeviceContext& dc) {
    // This is a copy: the DC's own clip stays as it was until the caller hands the altered region
    // to setClip.
    if (dc.clipRegion) return *dc.clipRegion;
    // The rectangle runs from -65536 to 65536 both ways, twice the reach of a 16-bit coordinate.
    // It needs no fitting to the surface, because effectiveClip cuts it to the surface's bounds.
    Region all(Rect{-0x8000 * 2, -0x8000 * 2, 0x8000 * 2, 0x8000 * 2});
    return all;
}

// Stores the new clip region and reports the shape of what can really be drawn on. A plain
// rectangle can therefore come back as COMPLEXREGION when the window's visible part is itself in
// pieces. clipChanged has to run before effectiveClip, which would otherwise return its cached
// region.
INT setClip(DeviceContext& dc, Region region) {
    dc.clipRegion = std::move(region);
    dc.clipChanged();
    return kindOf(dc.effectiveClip());
}

}  // namespace

HRGN CreateRectRgn(INT left, INT top, INT right, INT bottom) {
    if (System::current().faults().shouldFail("CreateRectRgn")) return nullptr;
    auto region = std::make_unique<RegionObject>();
    region->region = Region(ordered(left, top, right, bottom));
    // The handle table takes ownership here; the caller holds just the handle.
    return HRGN(System::current().handles().insert(std::move(region)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// The result is built in a local copy and moved into the destination at the end. The destination
// may thus be one of the two operands, and an unknown mode leaves it untouched.
INT CombineRgn(HRGN destination, HRGN a, HRGN b, INT mode) {
    RegionObject* out = regionOf(destination);
    RegionObject* first = regionOf(a);
    if (!out || !first) return ERROR;
    // RGN_COPY is settled before the second handle is looked up, so `b` may be null for this mode.
    if (mode == RGN_COPY) {
        out->region = first->region;
        return kindOf(out->region);
    }
    RegionObject* second = regionOf(b);
    if (!second) return ERROR;
    Region result = first->region;
    switch (mode) {
        case RGN_AND: result.intersect(second->region); break;
        case RGN_OR: result.unite(second->region); break;
        case RGN_DIFF: result.subtract(second->region); break;
        // XOR is (a - b) joined with (b - a). With a spanning 0 to 10 and b spanning 5 to 15,
        // onlySecond becomes 10 to 15, result becomes 0 to 5, and the union holds both. Both
        // differences read the untouched operands.
        case RGN_XOR: {
            Region onlySecond = second->region;
            onlySecond.subtract(first->region);
            result.subtract(second->region);
            result.unite(onlySecond);
            break;
        }
        default: return ERROR;
    }
    out->region = std::move(result);
    return kindOf(out->region);
}

BOOL SetRectRgn(HRGN handle, INT left, INT top, INT right, INT bottom) {
    RegionObject* region = regionOf(handle);
    if (!region) return FALSE;
    region->region = Region(ordered(left, top, right, bottom));
    return TRUE;
}

INT GetRgnBox(HRGN handle, RECT* box) {
    RegionObject* region = regionOf(handle);
    if (!region || !box) return ERROR;
    const Rect b = region->region.bounds();
    *box = {static_cast<INT>(b.left), static_cast<INT>(b.top), static_cast<INT>(b.right),
            static_cast<INT>(b.bottom)};
    return kindOf(region->region);
}

BOOL PtInRegion(HRGN handle, INT x, INT y) {
    RegionObject* region = regionOf(handle);
    return region && region->region.contains(x, y) ? TRUE : FALSE;
}

// Moves the region in place. A DC that selected it earlier is unaffected, since SelectClipRgn took
// a copy.
INT OffsetRgn(HRGN handle, INT dx, INT dy) {
    RegionObject* region = regionOf(handle);
    if (!region) return ERROR;
    region->region.offset(dx, dy);
    return kindOf(region->region);
}

INT SelectClipRgn(HDC dcHandle, HRGN regionHandle) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc) return ERROR;
    // A null handle and a dead one differ: null drops the clip region, while a dead handle returns
    // ERROR and keeps the present one.
    if (!regionHandle) {
        // NULL removes the clip region: the DC draws wherever it may.
        dc->clipRegion.reset();
        dc->clipChanged();
        return kindOf(dc->effectiveClip());
    }
    RegionObject* region = regionOf(regionHandle);
    if (!region) return ERROR;
    // The DC keeps a copy in its own device pixels; the region stays the
    // caller's to change or delete.
    Region copy = region->region;
    // Just the DC's origin is added; windowOrg and viewportOrg play no part here. With originX at
    // 100, a region from 0 to 50 becomes 100 to 150.
    copy.offset(dc->originX, dc->originY);
    return setClip(*dc, std::move(copy));
}

INT IntersectClipRect(HDC dcHandle, INT left, INT top, INT right, INT bottom) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc) return ERROR;
    Region clip = currentClip(*dc);
    clip.intersect(toDevice(*dc, ordered(left, top, right, bottom)));
    return setClip(*dc, std::move(clip));
}

INT ExcludeClipRect(HDC dcHandle, INT left, INT top, INT right, INT bottom) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc) return ERROR;
    Region clip = currentClip(*dc);
    // With no clip region selected this cuts a hole in the huge rectangle from currentClip, so the
    // rest of the surface stays drawable.
    clip.subtract(toDevice(*dc, ordered(left, top, right, bottom)));
    return setClip(*dc, std::move(clip));
}

INT GetClipBox(HDC dcHandle, RECT* box) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc || !box) return ERROR;
    const Region& clip = dc->effectiveClip();
    const Rect b = clip.bounds();
    // Back to logical coordinates.
    const int dx = dc->deviceX(0), dy = dc->deviceY(0);
    // An empty clip gives a zero box; shifting its bounds by the origin would give a meaningless
    // offset instead. Otherwise, with dx at 100, device edges 100 and 150 become logical 0 and 50.
    if (clip.empty()) {
        *box = {0, 0, 0, 0};
    } else {
        *box = {static_cast<INT>(b.left - dx), static_cast<INT>(b.top - dy),
                static_cast<INT>(b.right - dx), static_cast<INT>(b.bottom - dy)};
    }
    return kindOf(clip);
}

BOOL PtVisible(HDC dcHandle, INT x, INT y) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc) return FALSE;
    return dc->effectiveClip().contains(dc->deviceX(x), dc->deviceY(y)) ? TRUE : FALSE;
}

BOOL RectVisible(HDC dcHandle, const RECT* rect) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc || !rect) return FALSE;
    const Rect r = toDevice(*dc, ordered(rect->left, rect->top, rect->right, rect->bottom));
    // The pieces are tested one by one because a rectangle can lie within the clip's bounding box,
    // such as in the notch of an L shape, and still meet no part of it.
    for (const Rect& piece : dc->effectiveClip().rects())
        if (piece.intersects(r)) return TRUE;
    return FALSE;
}
