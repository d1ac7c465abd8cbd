#include "blt.h"

#include <algorithm>
#include <vector>

#include "gdi_state.h"
#include "rop.h"
#include "win16/gdi.h"
#include "win16/user.h"

namespace win16::gdi {

namespace {

// How many rows ahead of the one being drawn runBlt asks the cache for.
constexpr int kPrefetchRows = 4;

// The brush's 8x8 tile on the destination's kind of surface, or one pixel
// for a solid brush.
struct Pattern {
    bool solid = true;
    uint32_t pixel = 0;
    uint32_t tile[64] = {};
};

bool resolvePattern(DeviceContext& dc, const BrushObject& brush, bool monochrome, Pattern& out) {
    switch (brush.style) {
        case BS_SOLID: out.pixel = pixelFor(dc, brush.color, monochrome); return true;
        case BS_HATCHED:
        case BS_PATTERN: {
            if (brush.pattern.size() != 64) return false;
            out.solid = false;
            uint32_t one = 0xFFFFFF, zero = 0;
            if (brush.style == BS_HATCHED) {
                one = pixelFor(dc, brush.color, monochrome);
                zero = pixelFor(dc, dc.bkColor, monochrome);
            } else if (brush.patternMonochrome && !monochrome) {
                // A monochrome pattern takes the DC's colours, as a
                // monochrome source does.
                one = pixelFor(dc, dc.bkColor, false);
                zero = pixelFor(dc, dc.textColor, false);
            }
            for (int i = 0; i < 64; ++i) {
                const uint32_t p = brush.pattern[i];
                if (brush.style == BS_HATCHED || brush.patternMonochrome)
                    out.tile[i] = p ? one : zero;
                else
                    out.tile[i] = monochrome ? monochromePixel(p) : p;
            }
            return true;
        }
        default: return false;  // a null brush paints nothing
    }
}

uint32_t convertPixel(const BltSource& src, uint32_t p) {
    switch (src.convert) {
        case BltSource::Convert::None: return p;
        case BltSource::Convert::MonoToColour: return p ? src.white : src.black;
        case BltSource::Convert::ColourToMono: return p == src.background ? 0xFFFFFFu : 0u;
        case BltSource::Convert::Nearest: return monochromePixel(p);
    }
    return p;
}

// For each destination index i < count, the source index along one axis, or
// -1 outside the source surface (0 .. limit).
void axisMap(int destCount, int srcStart, int srcCount, bool mirror, int limit,
             std::vector<int>& out) {
    out.resize(static_cast<std::size_t>(destCount));
    for (int i = 0; i < destCount; ++i) {
        // The centre of destination pixel i, in source pixels.
        const long long offset = (static_cast<long long>(2 * i + 1) * srcCount) / (2ll * destCount);
        const long long s = mirror ? srcStart + srcCount - 1 - offset : srcStart + offset;
        out[i] = s >= 0 && s < limit ? static_cast<int>(s) : -1;
    }
}

// SRCCOPY from the screen over the whole of a bitmap, where the screen still
// shows a picture someone holds (or a single colour): the bitmap shares those
// pixels instead of copying them, until something draws on it. Exactly the
// pixels a copy would have given.
bool shareScreenCapture(DeviceContext& dc, const Rect& destRect, const BltSource& src,
                        uint8_t code) {
    Surface& surface = *dc.surface;
    if (code != 0xCC || surface.isScreen() || !src.surface->isScreen()) return false;
    if (src.convert != BltSource::Convert::None || src.mirrorX || src.mirrorY) return false;
    if (src.rect.width() != destRect.width() || src.rect.height() != destRect.height())
        return false;
    const Rect all = surface.bounds();
    if (all.empty() || !destRect.contains(all)) return false;
    const Region& clip = dc.effectiveClip();
    if (!clip.isSimple() || clip.bounds() != all) return false;
    const Rect area = all.offset(src.rect.left - destRect.left, src.rect.top - destRect.top);
    if (!src.surface->bounds().contains(area)) return false;
    auto picture = frozenScreen(area, false);
    if (!picture) return false;
    surface.share(std::move(picture), area.left, area.top);
    return true;
}

}  // namespace

void setConversion(BltSource& src, DeviceContext& destination, DeviceContext& source) {
    const bool fromMono = source.surface && source.surface->monochrome();
    const bool toMono = destination.surface && destination.surface->monochrome();
    if (fromMono && !toMono) {
        src.convert = BltSource::Convert::MonoToColour;
        src.white = pixelFor(destination, destination.bkColor, false);
        src.black = pixelFor(destination, destination.textColor, false);
    } else if (!fromMono && toMono) {
        src.convert = BltSource::Convert::ColourToMono;
        src.background = pixelFor(source, source.bkColor, false);
    } else {
        src.convert = BltSource::Convert::None;
    }
}

void runBlt(DeviceContext& dc, const Rect& destRect, const BltSource* src, const BrushObject* brush,
            uint8_t code) {
    Surface* surface = dc.surface;
    if (!surface || destRect.empty()) return;
    const bool usesSource = ropUsesSource(code);
    const bool usesPattern = ropUsesPattern(code);
    if (usesSource && (!src || !src->surface)) return;
    if (usesSource && shareScreenCapture(dc, destRect, *src, code)) return;
    // A bitmap copying within itself reads what it writes: its own pixels,
    // not frozen ones it would let go of at the first write.
    if (usesSource && src->surface == surface) surface->ownPixels();
    const bool monochrome = surface->monochrome();

    Pattern pattern;
    if (usesPattern && (!brush || !resolvePattern(dc, *brush, monochrome, pattern))) return;

    // The destination box every piece lies in: the clip's bounds, and for a
    // source-reading code the part whose source lies on the source surface.
    Rect box = destRect.intersected(dc.effectiveClip().bounds());
    if (box.empty()) return;

    // Source plan: either rows read in place (a same-size, unconverted copy
    // from another surface or from a part that does not overlap) or a
    // buffer over `box`, filled first, which also makes an overlapping copy
    // read its whole source before anything is written.
    const uint32_t* directBase = nullptr;
    std::ptrdiff_t directStride = 0;
    std::vector<uint32_t> buffer;
    if (usesSource) {
        const Surface& from = *src->surface;
        const int srcW = src->rect.width(), srcH = src->rect.height();
        const bool sameSize =
            srcW == destRect.width() && srcH == destRect.height() && !src->mirrorX && !src->mirrorY;
        if (sameSize) {
            const int dx = src->rect.left - destRect.left, dy = src->rect.top - destRect.top;
            box = box.intersected(from.bounds().offset(-dx, -dy));
            if (box.empty()) return;
            const Rect srcBox = box.offset(dx, dy);
            const bool overlaps = &from == surface && srcBox.intersects(box);
            if (src->convert == BltSource::Convert::None && !overlaps) {
                directBase = from.row(0) + dx;
                directStride = from.stride();
                directBase += static_cast<std::ptrdiff_t>(dy) * directStride;
            } else {
                buffer.resize(static_cast<std::size_t>(box.width()) * box.height());
                for (int y = 0; y < box.height(); ++y) {
                    const uint32_t* in = from.row(srcBox.top + y) + srcBox.left;
                    uint32_t* out = buffer.data() + static_cast<std::size_t>(y) * box.width();
                    if (src->convert == BltSource::Convert::None)
                        std::copy(in, in + box.width(), out);
                    else
                        for (int x = 0; x < box.width(); ++x) out[x] = convertPixel(*src, in[x]);
                }
            }
        } else {
            if (srcW <= 0 || srcH <= 0) return;
            std::vector<int> cols, rows;
            axisMap(destRect.width(), src->rect.left, srcW, src->mirrorX, from.width(), cols);
            axisMap(destRect.height(), src->rect.top, srcH, src->mirrorY, from.height(), rows);
            // The mapped source is monotone, so the columns and rows that land
            // on the source surface are one run each.
            auto validRun = [](const std::vector<int>& map, int start, int& lo, int& hi) {
                lo = -1;
                hi = -1;
                for (int i = 0; i < static_cast<int>(map.size()); ++i)
                    if (map[i] >= 0) {
                        if (lo < 0) lo = i;
                        hi = i + 1;
                    }
                if (lo >= 0) {
                    lo += start;
                    hi += start;
                }
            };
            int x0, x1, y0, y1;
            validRun(cols, destRect.left, x0, x1);
            validRun(rows, destRect.top, y0, y1);
            if (x0 < 0 || y0 < 0) return;
            box = box.intersected({x0, y0, x1, y1});
            if (box.empty()) return;
            buffer.resize(static_cast<std::size_t>(box.width()) * box.height());
            for (int y = 0; y < box.height(); ++y) {
                const uint32_t* in = from.row(rows[box.top + y - destRect.top]);
                uint32_t* out = buffer.data() + static_cast<std::size_t>(y) * box.width();
                const int* colMap = cols.data() + (box.left - destRect.left);
                for (int x = 0; x < box.width(); ++x) out[x] = convertPixel(*src, in[colMap[x]]);
            }
        }
    }
    // A code that ignores the source still hands the general kernel a row.
    std::vector<uint32_t> zeroRow;
    if (!usesSource && ropKernel(code) == &ropGeneral)
        zeroRow.assign(static_cast<std::size_t>(box.width()), 0);

    // Pattern rows, aligned to the surface's origin: each of the eight rows
    // of the tile spread over the box's width from an x that is a multiple
    // of 8, so a piece starting at x reads from x - patternLeft.
    const int patternLeft = box.left - (((box.left % 8) + 8) % 8);
    const int patternWidth = box.right - patternLeft;
    std::vector<uint32_t> patternRows;
    if (usesPattern) {
        const int rowsNeeded = pattern.solid ? 1 : 8;
        patternRows.resize(static_cast<std::size_t>(patternWidth) * rowsNeeded);
        for (int r = 0; r < rowsNeeded; ++r)
            for (int x = 0; x < patternWidth; ++x)
                patternRows[static_cast<std::size_t>(r) * patternWidth + x] =
                    pattern.solid ? pattern.pixel : pattern.tile[r * 8 + (x & 7)];
    } else if (ropKernel(code) == &ropGeneral) {
        patternRows.assign(static_cast<std::size_t>(patternWidth), 0);
    }

    const RopKernel kernel = ropKernel(code);
    ScreenWrites writes(*surface);
    const uint32_t* zeros = ScreenWrites::zeros(box.width());
    dc.forEachClipped(box, [&](const Rect& piece) {
        const int w = piece.width();
        for (int y = piece.top; y < piece.bottom; ++y) {
            uint32_t* d = surface->row(y) + piece.left;
            const uint32_t* s = nullptr;
            if (directBase)
                s = directBase + static_cast<std::ptrdiff_t>(y) * directStride + piece.left;
            else if (!buffer.empty())
                s = buffer.data() + static_cast<std::size_t>(y - box.top) * box.width() +
                    (piece.left - box.left);
            else if (!zeroRow.empty())
                s = zeroRow.data();
            const uint32_t* p = nullptr;
            if (!patternRows.empty()) {
                const int r = pattern.solid || !usesPattern ? 0 : (y & 7);
                p = patternRows.data() + static_cast<std::size_t>(r) * patternWidth +
                    (usesPattern ? piece.left - patternLeft : 0);
            }
            // Rows a few ahead start on pages of their own: ask for them now,
            // so their misses overlap this row's work instead of following it.
            // Not on the screen, whose rows are compared before they are
            // written, if at all: there the asking cost more than it saved
            // (bench_gdi, bench_tick).
            if (!surface->isScreen() && y + kPrefetchRows < piece.bottom && w >= 16) {
                const std::ptrdiff_t ahead =
                    static_cast<std::ptrdiff_t>(kPrefetchRows) * surface->stride();
                for (int x = 0; x < w; x += 16) {
                    __builtin_prefetch(d + ahead + x, 1);
                    if (directBase) __builtin_prefetch(s + kPrefetchRows * directStride + x, 0);
                }
            }
            // Where the code says which pixels it changes, they are found
            // before the write, without keeping the row aside, and only
            // those from the first to the last are written.
            const uint32_t *a = nullptr, *b = nullptr;
            switch (code) {
                case 0xCC: a = s, b = d; break;      // SRCCOPY
                case 0xF0: a = p, b = d; break;      // PATCOPY
                case 0x96: a = s, b = p; break;      // P ^ S ^ D
                case 0x66: a = s, b = zeros; break;  // SRCINVERT
                case 0x5A: a = p, b = zeros; break;  // PATINVERT
                default: break;
            }
            if (a && b)
                writes.row(y, piece.left, w, a, b, [&](int from, int count) {
                    kernel(d + from, s ? s + from : s, p ? p + from : p, count, code);
                });
            else
                writes.row(y, piece.left, w, [&](uint32_t* row) { kernel(row, s, p, w, code); });
        }
    });
}

namespace {

// Logical extents to a device rectangle. A negative width or height counts
// from the given corner towards smaller coordinates: (x, w = -5) covers
// x - 5 .. x - 1, the rectangle Windows' PatBlt and BitBlt draw.
Rect deviceRect(const DeviceContext& dc, int x, int y, int width, int height) {
    int left = dc.deviceX(x), top = dc.deviceY(y);
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    return Rect::fromSize(left, top, width, height);
}

const BrushObject* selectedBrush(const DeviceContext& dc) {
    return object<BrushObject>(dc.brush);
}

// PatBlt with a brush that need not be selected: what USER's brush calls
// draw with, leaving the DC as the program set it.
BOOL patBltWithBrush(HDC dcHandle, int x, int y, int width, int height, HBRUSH brushHandle,
                     DWORD rop) {
    DeviceContext* dc = dcFromHandle(dcHandle);
    const BrushObject* brush = object<BrushObject>(brushHandle.value());
    if (!dc || !brush) return FALSE;
    const uint8_t code = ropCode(rop);
    if (ropUsesSource(code)) return FALSE;
    runBlt(*dc, deviceRect(*dc, x, y, width, height), nullptr, brush, code);
    return TRUE;
}

}  // namespace

BOOL fillRect(HDC dc, const RECT& rect, HBRUSH brush) {
    // FillRect fills left..right-1, top..bottom-1 and nothing when the
    // rectangle is empty or inverted.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return dcFromHandle(dc) != nullptr;
    return patBltWithBrush(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           brush, PATCOPY);
}

BOOL frameRect(HDC dc, const RECT& rect, HBRUSH brush) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return FALSE;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    patBltWithBrush(dc, rect.left, rect.top, w, 1, brush, PATCOPY);
    patBltWithBrush(dc, rect.left, rect.bottom - 1, w, 1, brush, PATCOPY);
    patBltWithBrush(dc, rect.left, rect.top, 1, h, brush, PATCOPY);
    return patBltWithBrush(dc, rect.right - 1, rect.top, 1, h, brush, PATCOPY);
}

}  // namespace win16::gdi

using namespace win16;

BOOL PatBlt(HDC dcHandle, INT x, INT y, INT width, INT height, DWORD rop) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc) return FALSE;
    const uint8_t code = gdi::ropCode(rop);
    if (gdi::ropUsesSource(code)) return FALSE;
    gdi::runBlt(*dc, gdi::deviceRect(*dc, x, y, width, height), nullptr, gdi::selectedBrush(*dc),
                code);
    return TRUE;
}

BOOL BitBlt(HDC destHandle, INT x, INT y, INT width, INT height, HDC sourceHandle, INT sourceX,
            INT sourceY, DWORD rop) {
    DeviceContext* dc = gdi::dcFromHandle(destHandle);
    if (!dc) return FALSE;
    const uint8_t code = gdi::ropCode(rop);
    if (!gdi::ropUsesSource(code)) return PatBlt(destHandle, x, y, width, height, rop);
    DeviceContext* source = gdi::dcFromHandle(sourceHandle);
    if (!source || !source->surface) return FALSE;
    // BitBlt never mirrors: a negative extent moves both rectangles' corners
    // alike, so the same pixels pair up as with the positive extent.
    const Rect dest = gdi::deviceRect(*dc, x, y, width, height);
    gdi::BltSource src;
    src.surface = source->surface;
    src.rect = gdi::deviceRect(*source, sourceX, sourceY, width, height);
    gdi::setConversion(src, *dc, *source);
    gdi::runBlt(*dc, dest, &src, gdi::selectedBrush(*dc), code);
    return TRUE;
}

BOOL StretchBlt(HDC destHandle, INT x, INT y, INT width, INT height, HDC sourceHandle, INT sourceX,
                INT sourceY, INT sourceWidth, INT sourceHeight, DWORD rop) {
    DeviceContext* dc = gdi::dcFromHandle(destHandle);
    if (!dc) return FALSE;
    const uint8_t code = gdi::ropCode(rop);
    if (!gdi::ropUsesSource(code)) return PatBlt(destHandle, x, y, width, height, rop);
    DeviceContext* source = gdi::dcFromHandle(sourceHandle);
    if (!source || !source->surface) return FALSE;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return TRUE;
    // Extents of opposite signs mirror the picture along that axis.
    gdi::BltSource src;
    src.surface = source->surface;
    src.rect = gdi::deviceRect(*source, sourceX, sourceY, sourceWidth, sourceHeight);
    src.mirrorX = (width < 0) != (sourceWidth < 0);
    src.mirrorY = (height < 0) != (sourceHeight < 0);
    gdi::setConversion(src, *dc, *source);
    gdi::runBlt(*dc, gdi::deviceRect(*dc, x, y, width, height), &src, gdi::selectedBrush(*dc),
                code);
    return TRUE;
}
