// Creating, selecting, describing and deleting GDI objects.
#include "objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "gdi_state.h"
#include "win16/gdi.h"

namespace win16 {

namespace {

std::string sizeText(int width, int height, const char* kind) {
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d %s", width, height, kind);
    return text;
}

std::string colorText(const char* what, COLORREF color) {
    char text[64];
    std::snprintf(text, sizeof text, "%s 0x%06X", what, static_cast<unsigned>(color));
    return text;
}

// Bitmaps larger than this are refused as an allocation failure rather than
// made: 128 MB of pixels is four times a 4K screen.
constexpr long long kLargestBitmapPixels = 32ll * 1024 * 1024;

System& sys() {
    return System::current();
}

GdiObject* gdiObject(HGDIOBJ handle) {
    return sys().handles().get<GdiObject>(handle.value());
}

// Win16 bitmap rows are padded to whole 16-bit words.
int widthBytes(int width, bool monochrome) {
    return monochrome ? (width + 15) / 16 * 2 : width * 4;
}

HBITMAP insertBitmap(std::unique_ptr<BitmapObject> bitmap) {
    return HBITMAP(sys().handles().insert(std::move(bitmap)));
}

HBITMAP makeBitmap(const char* operation, int width, int height, bool monochrome) {
    if (sys().faults().shouldFail(operation)) return nullptr;
    if (width < 0 || height < 0) return nullptr;
    if (static_cast<long long>(width) * height > kLargestBitmapPixels) return nullptr;
    try {
        return insertBitmap(std::make_unique<BitmapObject>(width, height, monochrome));
    } catch (const std::bad_alloc&) {
        // Out of memory is a failed allocation to the caller, as in Windows.
        return nullptr;
    }
}

HBRUSH insertBrush(std::unique_ptr<BrushObject> brush) {
    return HBRUSH(sys().handles().insert(std::move(brush)));
}

// 1 where the hatch colour goes, by row, most significant bit leftmost.
constexpr uint8_t kHatchRows[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

HBRUSH makeHatchBrush(const char* operation, INT style, COLORREF color) {
    if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return nullptr;
    if (sys().faults().shouldFail(operation)) return nullptr;
    auto brush = std::make_unique<BrushObject>();
    brush->style = BS_HATCHED;
    brush->color = color;
    brush->hatch = style;
    brush->pattern.resize(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            brush->pattern[y * 8 + x] = (kHatchRows[style][y] >> (7 - x)) & 1 ? 0xFFFFFFu : 0u;
    brush->patternMonochrome = true;
    return insertBrush(std::move(brush));
}

HBRUSH makePatternBrush(const char* operation, HBITMAP bitmapHandle) {
    BitmapObject* bitmap = gdi::object<BitmapObject>(bitmapHandle.value());
    if (!bitmap || bitmap->surface.width() == 0 || bitmap->surface.height() == 0) return nullptr;
    if (sys().faults().shouldFail(operation)) return nullptr;
    auto brush = std::make_unique<BrushObject>();
    brush->style = BS_PATTERN;
    brush->pattern.resize(64);
    // The brush copies the bitmap's top-left 8x8 pixels; a smaller bitmap
    // repeats, so the pattern is always a whole tile.
    const Surface& s = bitmap->surface;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            brush->pattern[y * 8 + x] = s.row(y % s.height())[x % s.width()];
    brush->patternMonochrome = s.monochrome();
    return insertBrush(std::move(brush));
}

HPEN makePen(const char* operation, UINT style, int width, COLORREF color) {
    if (style > PS_INSIDEFRAME) return nullptr;
    if (sys().faults().shouldFail(operation)) return nullptr;
    auto pen = std::make_unique<PenObject>();
    pen->style = style;
    pen->width = width < 0 ? 0 : width;
    pen->color = color;
    return HPEN(sys().handles().insert(std::move(pen)));
}

int copyOut(const void* from, int fromSize, INT size, void* out) {
    if (!out) return fromSize;
    if (size <= 0) return 0;
    const int n = std::min<int>(size, fromSize);
    std::memcpy(out, from, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

std::string BitmapObject::describe() const {
    return sizeText(surface.width(), surface.height(), surface.monochrome() ? "mono" : "colour");
}
std::string BrushObject::describe() const {
    return colorText("brush style", style);
}
std::string PenObject::describe() const {
    return colorText("pen colour", color);
}
std::string FontObject::describe() const {
    return logFont.lfFaceName;
}
std::string PaletteObject::describe() const {
    return std::to_string(entries.size()) + " entries";
}
std::string RegionObject::describe() const {
    const Rect b = region.bounds();
    char text[80];
    std::snprintf(text, sizeof text, "bounds %d,%d-%d,%d", b.left, b.top, b.right, b.bottom);
    return text;
}

namespace gdi {

// Swaps the object a DC holds in one slot, keeping the selection counts.
uint16_t swapSelected(uint16_t& slot, uint16_t handle) {
    const uint16_t previous = slot;
    if (previous == handle) return previous;
    if (auto* old = object<GdiObject>(previous)) --old->selectCount;
    if (auto* now = object<GdiObject>(handle)) ++now->selectCount;
    slot = handle;
    return previous;
}

// The bitmap slot of a memory DC: one DC per bitmap, and the DC draws on
// whatever is selected.
uint16_t selectBitmap(DeviceContext& dc, HDC dcHandle, BitmapObject& bitmap, uint16_t handle) {
    if (dc.type != DeviceContext::Type::Memory) return 0;
    if (dc.bitmap == handle) return handle;
    if (bitmap.selectedInto != 0) return 0;
    // Another DC's own first bitmap stays with that DC.
    if (bitmap.stock) return 0;
    BitmapObject* old = object<BitmapObject>(dc.bitmap);
    if (old) old->selectedInto = 0;
    const uint16_t previous = dc.bitmap;
    dc.bitmap = handle;
    bitmap.selectedInto = dcHandle.value();
    dc.surface = &bitmap.surface;
    dc.clipChanged();
    return previous;
}

// Selects the DC's own first bitmap back (SelectObject of the value a fresh
// memory DC's first selection returned).
uint16_t selectDefaultBitmap(DeviceContext& dc, HDC dcHandle) {
    BitmapObject* own = object<BitmapObject>(dc.defaultBitmap);
    if (!own) return 0;
    if (dc.bitmap == dc.defaultBitmap) return dc.bitmap;
    BitmapObject* old = object<BitmapObject>(dc.bitmap);
    if (old) old->selectedInto = 0;
    const uint16_t previous = dc.bitmap;
    dc.bitmap = dc.defaultBitmap;
    own->selectedInto = dcHandle.value();
    dc.surface = &own->surface;
    dc.clipChanged();
    return previous;
}

}  // namespace gdi

}  // namespace win16

using namespace win16;

HGDIOBJ GetStockObject(INT index) {
    if (index < 0 || index >= gdi::kStockObjectCount) return nullptr;
    return HGDIOBJ(gdi::state().stock[index]);
}

HGDIOBJ SelectObject(HDC dcHandle, HGDIOBJ objectHandle) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    GdiObject* object = gdiObject(objectHandle);
    if (!dc || !object) return nullptr;
    const uint16_t handle = objectHandle.value();
    switch (object->kind()) {
        case HandleKind::Bitmap: {
            auto& bitmap = static_cast<BitmapObject&>(*object);
            if (handle == dc->defaultBitmap)
                return HGDIOBJ(gdi::selectDefaultBitmap(*dc, dcHandle));
            return HGDIOBJ(gdi::selectBitmap(*dc, dcHandle, bitmap, handle));
        }
        case HandleKind::Brush: return HGDIOBJ(gdi::swapSelected(dc->brush, handle));
        case HandleKind::Pen: return HGDIOBJ(gdi::swapSelected(dc->pen, handle));
        case HandleKind::Font: return HGDIOBJ(gdi::swapSelected(dc->font, handle));
        case HandleKind::Region:
            // Selecting a region sets the clip to a copy of it; the result is
            // the region's kind, not a handle.
            return HGDIOBJ(static_cast<WORD>(SelectClipRgn(dcHandle, HRGN(objectHandle))));
        default:
            // Palettes go through SelectPalette.
            return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ handle) {
    GdiObject* object = gdiObject(handle);
    if (!object) return FALSE;
    if (object->stock) return TRUE;
    bool selected = object->selectCount > 0;
    if (object->kind() == HandleKind::Bitmap)
        selected = selected || static_cast<BitmapObject*>(object)->selectedInto != 0;
    if (selected) {
        gdi::noteMisuse("DeleteObject of a " + std::string(handleKindName(object->kind())) +
                        " still selected into a DC");
        return FALSE;
    }
    System::current().handles().remove(handle.value());
    return TRUE;
}

INT GetObject(HGDIOBJ handle, INT size, void* out) {
    GdiObject* object = gdiObject(handle);
    if (!object) return 0;
    switch (object->kind()) {
        case HandleKind::Bitmap: {
            const Surface& s = static_cast<BitmapObject*>(object)->surface;
            BITMAP bm{};
            bm.bmType = 0;
            bm.bmWidth = static_cast<INT>(s.width());
            bm.bmHeight = static_cast<INT>(s.height());
            bm.bmWidthBytes = static_cast<INT>(widthBytes(s.width(), s.monochrome()));
            bm.bmPlanes = 1;
            bm.bmBitsPixel = s.monochrome() ? 1 : 32;
            return static_cast<INT>(copyOut(&bm, sizeof bm, size, out));
        }
        case HandleKind::Pen: {
            const auto* pen = static_cast<PenObject*>(object);
            LOGPEN lp{pen->style, {static_cast<INT>(pen->width), 0}, pen->color};
            return static_cast<INT>(copyOut(&lp, sizeof lp, size, out));
        }
        case HandleKind::Brush: {
            const auto* brush = static_cast<BrushObject*>(object);
            LOGBRUSH lb{brush->style, brush->color, brush->hatch};
            return static_cast<INT>(copyOut(&lb, sizeof lb, size, out));
        }
        case HandleKind::Font: {
            const auto* font = static_cast<FontObject*>(object);
            return static_cast<INT>(copyOut(&font->logFont, sizeof font->logFont, size, out));
        }
        case HandleKind::Palette: {
            const WORD count =
                static_cast<WORD>(static_cast<PaletteObject*>(object)->entries.size());
            return static_cast<INT>(copyOut(&count, sizeof count, size, out));
        }
        default: return 0;
    }
}

BOOL UnrealizeObject(HGDIOBJ handle) {
    GdiObject* object = gdiObject(handle);
    if (!object) return FALSE;
    // Brushes are always aligned to the device origin and palettes are
    // realised against a true-colour screen, so there is nothing to reset;
    // the call succeeds for the objects it applies to.
    return object->kind() == HandleKind::Brush || object->kind() == HandleKind::Palette;
}

HBITMAP CreateCompatibleBitmap(HDC dcHandle, INT width, INT height) {
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc) return nullptr;
    // Compatible with what the DC draws on: a memory DC that still holds its
    // first (monochrome) bitmap gives monochrome bitmaps.
    const bool monochrome = dc->surface && dc->surface->monochrome();
    return makeBitmap("CreateCompatibleBitmap", width, height, monochrome);
}

HBITMAP CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void* bits) {
    const unsigned depth = static_cast<unsigned>(planes) * bitsPerPixel;
    if (depth != 1 && depth != 32) return nullptr;
    HBITMAP made = makeBitmap("CreateBitmap", width, height, depth == 1);
    if (made && bits) {
        const long long bytes =
            static_cast<long long>(widthBytes(width, depth == 1)) * static_cast<long long>(height);
        SetBitmapBits(made, static_cast<DWORD>(bytes), bits);
    }
    return made;
}

LONG SetBitmapBits(HBITMAP handle, DWORD bytes, const void* bits) {
    BitmapObject* bitmap = gdi::object<BitmapObject>(handle.value());
    if (!bitmap || !bits) return 0;
    Surface& s = bitmap->surface;
    const int rowBytes = widthBytes(s.width(), s.monochrome());
    if (rowBytes == 0) return 0;
    const auto* in = static_cast<const uint8_t*>(bits);
    const long long total = static_cast<long long>(rowBytes) * s.height();
    const long long used = std::min<long long>(bytes, total);
    for (long long offset = 0; offset < used; ++offset) {
        const int y = static_cast<int>(offset / rowBytes);
        const int xByte = static_cast<int>(offset % rowBytes);
        uint32_t* row = s.row(y);
        const uint8_t b = in[offset];
        if (s.monochrome()) {
            for (int bit = 0; bit < 8; ++bit) {
                const int x = xByte * 8 + bit;
                if (x < s.width()) row[x] = (b >> (7 - bit)) & 1 ? 0xFFFFFFu : 0u;
            }
        } else {
            // The screen's format: B, G, R, X bytes of each pixel.
            const int x = xByte / 4, shift = (xByte % 4) * 8;
            if (shift == 24) continue;
            row[x] = (row[x] & ~(0xFFu << shift)) | (static_cast<uint32_t>(b) << shift);
        }
    }
    return static_cast<LONG>(used);
}

LONG GetBitmapBits(HBITMAP handle, LONG bytes, void* bits) {
    BitmapObject* bitmap = gdi::object<BitmapObject>(handle.value());
    if (!bitmap || !bits || bytes <= 0) return 0;
    const Surface& s = bitmap->surface;
    const int rowBytes = widthBytes(s.width(), s.monochrome());
    auto* out = static_cast<uint8_t*>(bits);
    const long long total = static_cast<long long>(rowBytes) * s.height();
    const long long used = std::min<long long>(bytes, total);
    for (long long offset = 0; offset < used; ++offset) {
        const int y = static_cast<int>(offset / rowBytes);
        const int xByte = static_cast<int>(offset % rowBytes);
        const uint32_t* row = s.row(y);
        uint8_t b = 0;
        if (s.monochrome()) {
            for (int bit = 0; bit < 8; ++bit) {
                const int x = xByte * 8 + bit;
                if (x < s.width() && row[x] != 0) b |= static_cast<uint8_t>(0x80 >> bit);
            }
        } else {
            b = static_cast<uint8_t>(row[xByte / 4] >> ((xByte % 4) * 8));
            if (xByte % 4 == 3) b = 0;
        }
        out[offset] = b;
    }
    return static_cast<LONG>(used);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    if (System::current().faults().shouldFail("CreateSolidBrush")) return nullptr;
    auto brush = std::make_unique<BrushObject>();
    brush->style = BS_SOLID;
    brush->color = color;
    return insertBrush(std::move(brush));
}

HBRUSH CreateHatchBrush(INT style, COLORREF color) {
    return makeHatchBrush("CreateHatchBrush", style, color);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    return makePatternBrush("CreatePatternBrush", bitmap);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
        case BS_SOLID:
        case BS_NULL: {
            if (System::current().faults().shouldFail("CreateBrushIndirect")) return nullptr;
            auto brush = std::make_unique<BrushObject>();
            brush->style = lb->lbStyle;
            brush->color = lb->lbStyle == BS_SOLID ? lb->lbColor : 0;
            return insertBrush(std::move(brush));
        }
        case BS_HATCHED: return makeHatchBrush("CreateBrushIndirect", lb->lbHatch, lb->lbColor);
        case BS_PATTERN:
            // lbHatch carries the bitmap's handle.
            return makePatternBrush("CreateBrushIndirect", HBITMAP(static_cast<WORD>(lb->lbHatch)));
        default: return nullptr;
    }
}

HPEN CreatePen(INT style, INT width, COLORREF color) {
    return makePen("CreatePen", static_cast<UINT>(style), width, color);
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return nullptr;
    return makePen("CreatePenIndirect", lp->lopnStyle, lp->lopnWidth.x, lp->lopnColor);
}
