// Pixels, lines, rectangles, ellipses and polygons.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "blt.h"
#include "gdi_state.h"
#include "rop.h"
#include "win16/gdi.h"

using namespace win16;

namespace {

// SetROP2's modes are the 16 truth tables of pen and destination: mode - 1,
// bit (pen << 1 | destination).
uint32_t applyRop2(int mode, uint32_t pen, uint32_t d) {
    const unsigned table = static_cast<unsigned>(mode - 1) & 0xF;
    uint32_t r = 0;
    if (table & 1) r |= ~pen & ~d;
    if (table & 2) r |= ~pen & d;
    if (table & 4) r |= pen & ~d;
    if (table & 8) r |= pen & d;
    return r & 0xFFFFFF;
}

// The ternary code whose result ignores the source and equals the ROP2 mode
// with the pattern as the pen: what fills of Rectangle and Ellipse use.
uint8_t ternaryOfRop2(int mode) {
    const unsigned table = static_cast<unsigned>(mode - 1) & 0xF;
    uint8_t code = 0;
    for (int n = 0; n < 8; ++n) {
        const int p = (n >> 2) & 1, d = n & 1;
        if ((table >> (p << 1 | d)) & 1) code |= static_cast<uint8_t>(1 << n);
    }
    return code;
}

// Draws single pixels through a DC: the pen's colour, the ROP2 mode and the
// clip, with the clip's test made cheap for the usual one-rectangle clip.
class PixelPainter {
  public:
    PixelPainter(DeviceContext& dc, uint32_t pixel)
        : dc_(dc), surface_(*dc.surface), clip_(dc.effectiveClip()), pixel_(pixel) {
        simple_ = clip_.isSimple();
        bounds_ = clip_.bounds();
    }

    void plot(int x, int y) { plotWith(x, y, pixel_); }
    void plotWith(int x, int y, uint32_t pixel) {
        if (!bounds_.contains(x, y)) return;
        if (!simple_ && !clip_.contains(x, y)) return;
        uint32_t& d = surface_.row(y)[x];
        const uint32_t before = d;
        d = applyRop2(dc_.rop2, pixel, d);
        writes_.pixel(x, y, before, d);
    }

  private:
    DeviceContext& dc_;
    Surface& surface_;
    const Region& clip_;
    uint32_t pixel_;
    bool simple_;
    Rect bounds_;
    ScreenWrites writes_{surface_};
};

struct PenInfo {
    bool visible = false;
    uint32_t pixel = 0;
    int width = 1;
    UINT style = PS_SOLID;
};

PenInfo penOf(DeviceContext& dc) {
    PenInfo info;
    const auto* pen = gdi::object<PenObject>(dc.pen);
    if (!pen || pen->style == PS_NULL || !dc.surface) return info;
    info.visible = true;
    info.pixel = gdi::pixelFor(dc, pen->color, dc.surface->monochrome());
    info.width = std::max(1, static_cast<int>(pen->width));
    info.style = pen->style;
    return info;
}

// On and off runs of the styled pens, in pixels.
std::vector<int> dashesOf(UINT style) {
    switch (style) {
        case PS_DASH: return {18, 6};
        case PS_DOT: return {3, 3};
        case PS_DASHDOT: return {9, 6, 3, 6};
        case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
        default: return {};
    }
}

// Bresenham from (x0, y0) to (x1, y1) in device pixels, the last pixel not
// drawn, as every Windows line leaves it to the next segment.
void drawLine(DeviceContext& dc, int x0, int y0, int x1, int y1) {
    const PenInfo pen = penOf(dc);
    if (!pen.visible) return;
    PixelPainter painter(dc, pen.pixel);
    // Styled pens are styled only when one pixel wide; their gaps take the
    // background colour in OPAQUE mode.
    const std::vector<int> dashes = pen.width == 1 ? dashesOf(pen.style) : std::vector<int>{};
    const bool opaqueGaps = dc.bkMode == OPAQUE;
    const uint32_t gapPixel = gdi::pixelFor(dc, dc.bkColor, dc.surface->monochrome());
    std::size_t dash = 0;
    int dashLeft = dashes.empty() ? 0 : dashes[0];
    const int half = (pen.width - 1) / 2;

    auto stamp = [&](int x, int y) {
        bool on = true;
        if (!dashes.empty()) {
            on = dash % 2 == 0;
            if (--dashLeft == 0) {
                dash = (dash + 1) % dashes.size();
                dashLeft = dashes[dash];
            }
        }
        if (!on) {
            if (opaqueGaps) painter.plotWith(x, y, gapPixel);
            return;
        }
        if (pen.width == 1) {
            painter.plot(x, y);
            return;
        }
        for (int dy = 0; dy < pen.width; ++dy)
            for (int dx = 0; dx < pen.width; ++dx) painter.plot(x - half + dx, y - half + dy);
    };

    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    while (x != x1 || y != y1) {
        stamp(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Fills device spans [left, right) of row y with the brush through the ROP2
// mode.
void fillSpan(DeviceContext& dc, const BrushObject* brush, int y, int left, int right) {
    if (right <= left) return;
    gdi::runBlt(dc, {left, y, right, y + 1}, nullptr, brush, ternaryOfRop2(dc.rop2));
}

const BrushObject* fillBrush(DeviceContext& dc) {
    const auto* brush = gdi::object<BrushObject>(dc.brush);
    return brush && brush->style != BS_NULL ? brush : nullptr;
}

// Corners in either order, as the drawing calls take them.
void order(int& a, int& b) {
    if (a > b) std::swap(a, b);
}

}  // namespace

COLORREF SetPixel(HDC handle, INT x, INT y, COLORREF color) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface) return CLR_INVALID;
    const int dx = dc->deviceX(x), dy = dc->deviceY(y);
    if (!dc->effectiveClip().contains(dx, dy)) return CLR_INVALID;
    const uint32_t pixel = gdi::pixelFor(*dc, color, dc->surface->monochrome());
    uint32_t& at = dc->surface->row(dy)[dx];
    if (at != pixel) dc->surface->markDirty({dx, dy, dx + 1, dy + 1});
    at = pixel;
    // The colour actually set: on a monochrome bitmap, black or white.
    return colorRefFromPixel(pixel);
}

COLORREF GetPixel(HDC handle, INT x, INT y) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface) return CLR_INVALID;
    const int dx = dc->deviceX(x), dy = dc->deviceY(y);
    if (!dc->effectiveClip().contains(dx, dy)) return CLR_INVALID;
    return colorRefFromPixel(std::as_const(*dc->surface).row(dy)[dx]);
}

COLORREF GetNearestColor(HDC handle, COLORREF color) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc) return CLR_INVALID;
    const bool mono = dc->surface && dc->surface->monochrome();
    return colorRefFromPixel(gdi::pixelFor(*dc, color, mono));
}

DWORD MoveTo(HDC handle, INT x, INT y) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc) return 0;
    const DWORD previous =
        static_cast<DWORD>(MAKELONG(dc->currentPosition.x, dc->currentPosition.y));
    dc->currentPosition = {x, y};
    return previous;
}

BOOL LineTo(HDC handle, INT x, INT y) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface) return FALSE;
    drawLine(*dc, dc->deviceX(dc->currentPosition.x), dc->deviceY(dc->currentPosition.y),
             dc->deviceX(x), dc->deviceY(y));
    dc->currentPosition = {x, y};
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, INT count) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface || !points || count < 2) return FALSE;
    for (int i = 1; i < count; ++i)
        drawLine(*dc, dc->deviceX(points[i - 1].x), dc->deviceY(points[i - 1].y),
                 dc->deviceX(points[i].x), dc->deviceY(points[i].y));
    return TRUE;
}

BOOL Rectangle(HDC handle, INT left, INT top, INT right, INT bottom) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface) return FALSE;
    int l = dc->deviceX(left), t = dc->deviceY(top), r = dc->deviceX(right),
        b = dc->deviceY(bottom);
    order(l, r);
    order(t, b);
    const PenInfo pen = penOf(*dc);
    // The figure covers left .. right - 1; without a pen the fill is one
    // pixel smaller on the right and bottom, where the outline would be.
    const int inset = pen.visible ? std::min(pen.width, std::max(1, (r - l) / 2)) : 0;
    if (const BrushObject* brush = fillBrush(*dc)) {
        const int fr = pen.visible ? r - inset : r - 1, fb = pen.visible ? b - inset : b - 1;
        if (fr > l + inset && fb > t + inset)
            gdi::runBlt(*dc, {l + inset, t + inset, fr, fb}, nullptr, brush,
                        ternaryOfRop2(dc->rop2));
    }
    if (pen.visible && r - l > 0 && b - t > 0) {
        // A wide outline lies inside the figure.
        const PenInfo thin{true, pen.pixel, 1, PS_SOLID};
        PixelPainter painter(*dc, thin.pixel);
        for (int k = 0; k < pen.width && l + k < r - k && t + k < b - k; ++k) {
            for (int x = l + k; x < r - k; ++x) {
                painter.plot(x, t + k);
                if (b - 1 - k != t + k) painter.plot(x, b - 1 - k);
            }
            for (int y = t + k + 1; y < b - 1 - k; ++y) {
                painter.plot(l + k, y);
                if (r - 1 - k != l + k) painter.plot(r - 1 - k, y);
            }
        }
    }
    return TRUE;
}

BOOL Ellipse(HDC handle, INT left, INT top, INT right, INT bottom) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface) return FALSE;
    int l = dc->deviceX(left), t = dc->deviceY(top), r = dc->deviceX(right),
        b = dc->deviceY(bottom);
    order(l, r);
    order(t, b);
    if (r - l < 1 || b - t < 1) return TRUE;
    // The ellipse inscribed in the box's pixel centres: for each row, the
    // span whose centres lie inside it.
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    const double ax = std::max((r - l) / 2.0, 0.5), ay = std::max((b - t) / 2.0, 0.5);
    std::vector<int> spanLeft(static_cast<std::size_t>(b - t)),
        spanRight(static_cast<std::size_t>(b - t));
    for (int y = t; y < b; ++y) {
        const double v = (y - cy) / ay;
        const double h = v * v < 1 ? ax * std::sqrt(1 - v * v) : 0;
        spanLeft[y - t] = static_cast<int>(std::lround(cx - h + 0.0001));
        spanRight[y - t] = static_cast<int>(std::lround(cx + h - 0.0001)) + 1;
    }
    const PenInfo pen = penOf(*dc);
    if (const BrushObject* brush = fillBrush(*dc)) {
        for (int y = t; y < b; ++y) {
            const int i = y - t;
            const int inset = pen.visible ? 1 : 0;
            fillSpan(*dc, brush, y, spanLeft[i] + inset, spanRight[i] - inset);
        }
    }
    if (pen.visible) {
        // The outline: every pixel of the figure with a side outside it.
        PixelPainter painter(*dc, pen.pixel);
        const int rows = b - t;
        auto inside = [&](int x, int i) {
            return i >= 0 && i < rows && x >= spanLeft[i] && x < spanRight[i];
        };
        for (int i = 0; i < rows; ++i)
            for (int x = spanLeft[i]; x < spanRight[i]; ++x)
                if (!inside(x - 1, i) || !inside(x + 1, i) || !inside(x, i - 1) ||
                    !inside(x, i + 1))
                    painter.plot(x, t + i);
    }
    return TRUE;
}

BOOL Polygon(HDC handle, const POINT* points, INT count) {
    DeviceContext* dc = gdi::dcFromHandle(handle);
    if (!dc || !dc->surface || !points || count < 2) return FALSE;
    std::vector<std::pair<int, int>> device(static_cast<std::size_t>(count));
    int top = 0x7FFFFFFF, bottom = -0x7FFFFFFF;
    for (int i = 0; i < count; ++i) {
        device[i] = {dc->deviceX(points[i].x), dc->deviceY(points[i].y)};
        top = std::min(top, device[i].second);
        bottom = std::max(bottom, device[i].second);
    }
    if (const BrushObject* brush = fillBrush(*dc)) {
        // Alternate fill: pixel centres between odd and even crossings.
        const Rect clip = dc->effectiveClip().bounds();
        std::vector<double> crossings;
        for (int y = std::max(top, clip.top); y < std::min(bottom, clip.bottom); ++y) {
            const double cy = y + 0.5;
            crossings.clear();
            for (int i = 0; i < count; ++i) {
                const auto [x0, y0] = device[i];
                const auto [x1, y1] = device[(i + 1) % count];
                if ((y0 <= cy) == (y1 <= cy)) continue;
                crossings.push_back(x0 + (cy - y0) * (x1 - x0) / static_cast<double>(y1 - y0));
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
                fillSpan(*dc, brush, y, static_cast<int>(std::ceil(crossings[k] - 0.5)),
                         static_cast<int>(std::ceil(crossings[k + 1] - 0.5)));
        }
    }
    for (int i = 0; i < count; ++i) {
        const auto [x0, y0] = device[i];
        const auto [x1, y1] = device[(i + 1) % count];
        drawLine(*dc, x0, y0, x1, y1);
    }
    return TRUE;
}
