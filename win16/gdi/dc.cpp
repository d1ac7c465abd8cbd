// Device contexts: making and releasing them, their state, SaveDC and
// RestoreDC, and what the device reports of itself.
#include "dc.h"

#include <cstdio>

#include "gdi_state.h"
#include "win16/gdi.h"

namespace win16 {

namespace gdi {
uint16_t swapSelected(uint16_t& slot, uint16_t handle);
uint16_t selectDefaultBitmap(DeviceContext& dc, HDC dcHandle);
}  // namespace gdi

std::string DeviceContext::describe() const {
    switch (type) {
        case Type::Screen: return "screen DC";
        case Type::Window: {
            char text[32];
            // The handle is padded to four hex digits, as in "window DC of 0x01A4"; snprintf keeps
            // the text within the buffer.
            std::snprintf(text, sizeof text, "window DC of 0x%04X", window);
            return text;
        }
        case Type::Memory: return "memory DC";
    }
    return {};
}

// Builds the drawable area on demand and caches it: the visible part, cut to the surface, cut to
// the clip region if there is one. Whoever changes `surface`, `visible` or `clipRegion` must call
// clipChanged, or the stale region stays in use. The reference points at the cache, so a later
// rebuild alters what it shows.
const Region& DeviceContext::effectiveClip() {
    if (!clipValid_) {
        // Without a surface the clip is empty, so clipped drawing reaches no pixel.
        if (!surface) {
            clip_.clear();
        } else {
            // A memory DC may draw on its whole bitmap, while a display DC is held to the visible
            // region it was given. That region may reach past the screen's edge, hence the cut to
            // the surface that follows.
            clip_ = type == Type::Memory ? Region(surface->bounds()) : visible;
            clip_.intersect(surface->bounds());
            if (clipRegion) clip_.intersect(*clipRegion);
        }
        clipValid_ = true;
    }
    return clip_;
}

namespace gdi {

namespace {

System& sys() {
    return System::current();
}

// Gives a new DC the stock defaults, counting their selection.
void selectDefaults(DeviceContext& dc) {
    const auto& stock = state().stock;
    // Stock objects go through swapSelected like others, so that the swaps to 0 in detach balance
    // the count taken here.
    swapSelected(dc.brush, stock[WHITE_BRUSH]);
    swapSelected(dc.pen, stock[BLACK_PEN]);
    swapSelected(dc.font, stock[SYSTEM_FONT]);
    swapSelected(dc.palette, stock[DEFAULT_PALETTE]);
}

// Lets go of everything a dying DC holds; its own first bitmap dies with it.
void detach(DeviceContext& dc) {
    // Swapping in 0 gives up the selection without putting another object in its place.
    swapSelected(dc.brush, 0);
    swapSelected(dc.pen, 0);
    swapSelected(dc.font, 0);
    swapSelected(dc.palette, 0);
    // The bitmap's mark must be cleared while the bitmap still exists: it may be the DC's own
    // first bitmap, which is removed a few lines down. A caller's bitmap outlives the DC and is no
    // longer recorded as selected into it.
    if (auto* bitmap = object<BitmapObject>(dc.bitmap)) bitmap->selectedInto = 0;
    dc.bitmap = 0;
    dc.surface = nullptr;
    if (dc.defaultBitmap) sys().handles().remove(dc.defaultBitmap);
    dc.defaultBitmap = 0;
}

}  // namespace

DeviceContext* dcFromHandle(HDC dc) {
    return sys().handles().get<DeviceContext>(dc.value());
}

// Makes a DC that draws straight on the screen surface, with the origin and visible region placing
// it there. A null window makes it a screen DC, any other a window DC.
HDC createDisplayDC(HWND window, int originX, int originY, const Region& visible) {
    Surface& screen = screenSurface();
    auto made = std::make_unique<DeviceContext>(window ? DeviceContext::Type::Window
                                                       : DeviceContext::Type::Screen);
    // The reference is taken before ownership moves to the handle table. The move leaves the
    // object at the same address.
    DeviceContext& dc = *made;
    dc.surface = &screen;
    dc.window = window.value();
    dc.originX = originX;
    dc.originY = originY;
    dc.visible = visible;
    const HDC handle(sys().handles().insert(std::move(made)));
    // If the insertion failed, the table has not kept the DC and `dc` may refer to a destroyed
    // object, so it is touched only with a handle in hand.
    if (handle) selectDefaults(dc);
    return handle;
}

BOOL releaseDisplayDC(HDC handle) {
    DeviceContext* dc = dcFromHandle(handle);
    if (!dc) {
        noteMisuse("ReleaseDC of a DC that is not live (released twice?)");
        return FALSE;
    }
    // Memory DCs are refused here and display DCs in DeleteDC, so each kind has one way to end.
    if (dc->type == DeviceContext::Type::Memory) {
        noteMisuse("ReleaseDC of a memory DC (DeleteDC deletes those)");
        return FALSE;
    }
    // detach comes first, because removing the handle ends the object that `dc` points to.
    detach(*dc);
    sys().handles().remove(handle.value());
    return TRUE;
}

// Moves a live display DC along with its window, keeping its selections and colours. Dead handles
// and memory DCs are ignored.
void setDisplayDCGeometry(HDC handle, int originX, int originY, const Region& visible) {
    DeviceContext* dc = dcFromHandle(handle);
    if (!dc || dc->type == DeviceContext::Type::Memory) return;
    // The clip region was given relative to the old origin; it moves with
    // the window.
    if (dc->clipRegion) dc->clipRegion->offset(originX - dc->originX, originY - dc->originY);
    // The old origin may be overwritten only now, since the shift of the clip region was worked
    // out from it: going from 100 to 130 moves the region by 30.
    dc->originX = originX;
    dc->originY = originY;
    dc->visible = visible;
    dc->clipChanged();
}

// Turns a COLORREF into a surface pixel in two steps: first settle the RGB value, through the
// palette if asked, then convert it to the surface's layout and, for a monochrome target, reduce
// it further.
uint32_t pixelFor(DeviceContext& dc, COLORREF color, bool monochrome) {
    // The top byte is a flag, not colour. A PALETTERGB value (top byte 0x02) is therefore drawn as
    // its plain RGB.
    uint32_t rgb = color & 0xFFFFFF;
    if ((color >> 24) == 0x01) {
        // PALETTEINDEX: an entry of the DC's palette (the first when out of
        // range, as a driver clamps it).
        const auto* palette = object<PaletteObject>(dc.palette);
        // The index sits in the low 16 bits: 0x01000003 asks for entry 3, and with a palette of 16
        // entries 0x01000020 falls back to entry 0.
        const unsigned index = color & 0xFFFF;
        if (palette && !palette->entries.empty()) {
            const PALETTEENTRY& e = palette->entries[index < palette->entries.size() ? index : 0];
            rgb = RGB(e.peRed, e.peGreen, e.peBlue);
        } else {
            // With no palette, or an empty one, an index gives black.
            rgb = 0;
        }
    }
    const uint32_t pixel = pixelFromColorRef(rgb);
    return monochrome ? monochromePixel(pixel) : pixel;
}

}  // namespace gdi

}  // namespace win16

using namespace win16;

namespace {

DeviceContext* dcOf(HDC handle) {
    return gdi::dcFromHandle(handle);
}

// Puts x in the low word and y in the high word, so (3, 5) becomes 0x00050003.
DWORD packPoint(const POINT& p) {
    return static_cast<DWORD>(MAKELONG(p.x, p.y));
}

}  // namespace

HDC CreateCompatibleDC(HDC reference) {
    System& system = System::current();
    // Any DC, or none, gives a memory DC compatible with the screen: it is
    // the only device there is.
    if (reference && !dcOf(reference)) return nullptr;
    if (system.faults().shouldFail("CreateCompatibleDC")) return nullptr;
    gdi::state();  // the stock objects exist before the first DC selects them
    // The DC gets a one-pixel bitmap of its own, so it has a surface from the start, before the
    // caller selects a bitmap.
    auto own = std::make_unique<BitmapObject>(1, 1, true);
    own->stock = true;  // DeleteObject leaves it alone; DeleteDC ends it
    const uint16_t ownHandle = system.handles().insert(std::move(own));
    if (!ownHandle) return nullptr;
    auto made = std::make_unique<DeviceContext>(DeviceContext::Type::Memory);
    DeviceContext& dc = *made;
    const HDC handle(system.handles().insert(std::move(made)));
    // Two handles are needed. If the second cannot be had, the bitmap's is given back, as no DC
    // exists to remove it later.
    if (!handle) {
        system.handles().remove(ownHandle);
        return nullptr;
    }
    // Recorded before selectDefaultBitmap, which is passed no bitmap handle of its own, and kept
    // so that detach can remove the bitmap even when another one is selected at the end.
    dc.defaultBitmap = ownHandle;
    gdi::selectDefaultBitmap(dc, handle);
    gdi::selectDefaults(dc);
    return handle;
}

BOOL DeleteDC(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return FALSE;
    if (dc->type != DeviceContext::Type::Memory) {
        gdi::noteMisuse("DeleteDC of a screen or window DC (ReleaseDC releases those)");
        return FALSE;
    }
    gdi::detach(*dc);
    System::current().handles().remove(handle.value());
    return TRUE;
}

// Pushes a copy of the DC's state and returns the new depth, so the first save gives 1 and 0 can
// mean failure. Objects are saved as bare handles without counting a selection, so one may be
// deleted before the restore; RestoreDC checks for that.
INT SaveDC(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return 0;
    DeviceContext::SavedState saved;
    saved.bitmap = dc->bitmap;
    saved.brush = dc->brush;
    saved.pen = dc->pen;
    saved.font = dc->font;
    saved.palette = dc->palette;
    saved.clipRegion = dc->clipRegion;
    saved.textColor = dc->textColor;
    saved.bkColor = dc->bkColor;
    saved.bkMode = dc->bkMode;
    saved.rop2 = dc->rop2;
    saved.stretchMode = dc->stretchMode;
    saved.textAlign = dc->textAlign;
    saved.textCharacterExtra = dc->textCharacterExtra;
    saved.windowOrg = dc->windowOrg;
    saved.viewportOrg = dc->viewportOrg;
    saved.currentPosition = dc->currentPosition;
    dc->saved.push_back(std::move(saved));
    return static_cast<INT>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, INT level) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return FALSE;
    const int depth = static_cast<int>(dc->saved.size());
    // A negative level counts back from the newest saved state.
    const int target = level < 0 ? depth + 1 + level : level;
    // With three saved states, -1 gives 3 and -3 gives 1, while -4 gives 0 and is refused, as is
    // level 0. A refused level changes nothing.
    if (target < 1 || target > depth) return FALSE;
    // The state is moved out before the resize destroys it. The resize drops the target and all
    // newer states: restoring level 1 of 3 leaves none.
    DeviceContext::SavedState saved = std::move(dc->saved[target - 1]);
    dc->saved.resize(target - 1);
    // Objects deleted since the save are left as they are now selected.
    if (saved.bitmap != dc->bitmap && gdi::object<BitmapObject>(saved.bitmap))
        SelectObject(handle, HGDIOBJ(saved.bitmap));
    // SelectObject tells the kinds apart by the object itself, so one loop serves brush, pen and
    // font.
    for (uint16_t kept : {saved.brush, saved.pen, saved.font})
        if (gdi::object<GdiObject>(kept)) SelectObject(handle, HGDIOBJ(kept));
    // Palettes are swapped in directly, since SelectObject does not take them in this API.
    if (gdi::object<PaletteObject>(saved.palette)) gdi::swapSelected(dc->palette, saved.palette);
    dc->clipRegion = std::move(saved.clipRegion);
    // The clip region was assigned directly, so the cached clip has to be dropped here.
    dc->clipChanged();
    dc->textColor = saved.textColor;
    dc->bkColor = saved.bkColor;
    dc->bkMode = saved.bkMode;
    dc->rop2 = saved.rop2;
    dc->stretchMode = saved.stretchMode;
    dc->textAlign = saved.textAlign;
    dc->textCharacterExtra = saved.textCharacterExtra;
    dc->windowOrg = saved.windowOrg;
    dc->viewportOrg = saved.viewportOrg;
    dc->currentPosition = saved.currentPosition;
    return TRUE;
}

INT GetDeviceCaps(HDC handle, INT index) {
    if (!dcOf(handle)) return 0;
    // Every DC is of the one device: the host's true-colour screen at 96 dpi.
    const Surface& screen = gdi::screenSurface();
    const int mm = 254;  // tenths of a millimetre per inch
    switch (index) {
        case DRIVERVERSION: return 0x030A;
        case TECHNOLOGY: return DT_RASDISPLAY;
        // Size in millimetres is pixels * 254 / 960, rounded down: 640 pixels give 162560 / 960,
        // or 169.
        case HORZSIZE: return static_cast<INT>(screen.width() * mm / (96 * 10));
        case VERTSIZE: return static_cast<INT>(screen.height() * mm / (96 * 10));
        case HORZRES: return static_cast<INT>(screen.width());
        case VERTRES: return static_cast<INT>(screen.height());
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMBRUSHES: return -1;
        case NUMPENS: return -1;
        case NUMFONTS: return 0;
        case NUMCOLORS: return -1;  // more colours than a palette holds
        case ASPECTX: return 10;
        case ASPECTY: return 10;
        // The diagonal of a 10 by 10 pixel: the square root of 200 is about 14.1.
        case ASPECTXY: return 14;
        case LOGPIXELSX: return 96;
        case LOGPIXELSY: return 96;
        case RASTERCAPS:
            // BITBLT, BITMAP64, DI_BITMAP, DIBTODEV, STRETCHBLT, STRETCHDIB;
            // no RC_PALETTE.
            return 0x0001 | 0x0008 | 0x0080 | 0x0200 | 0x0800 | 0x2000;
        // No palette entries are offered, in step with the missing RC_PALETTE bit above.
        case SIZEPALETTE: return 0;
        case NUMRESERVED: return 0;
        case COLORRES: return 24;
        default: return 0;
    }
}

// The colour is stored as given, palette flag included. Failure is CLR_INVALID rather than 0,
// because 0 is black and a valid previous colour.
COLORREF SetTextColor(HDC handle, COLORREF color) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return CLR_INVALID;
    const COLORREF previous = dc->textColor;
    dc->textColor = color;
    return previous;
}
// A dead handle reads as 0, which can't be told from black.
COLORREF GetTextColor(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? dc->textColor : 0;
}
COLORREF SetBkColor(HDC handle, COLORREF color) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return CLR_INVALID;
    const COLORREF previous = dc->bkColor;
    dc->bkColor = color;
    return previous;
}
COLORREF GetBkColor(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? dc->bkColor : 0;
}
INT SetBkMode(HDC handle, INT mode) {
    DeviceContext* dc = dcOf(handle);
    // An unknown mode leaves the DC unchanged and returns 0, which is neither of the two modes.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const INT previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}
INT GetBkMode(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? dc->bkMode : 0;
}
INT SetROP2(HDC handle, INT mode) {
    DeviceContext* dc = dcOf(handle);
    // The raster operations are consecutive numbers from R2_BLACK to R2_WHITE, so a range test
    // covers them.
    if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
    const INT previous = dc->rop2;
    dc->rop2 = mode;
    return previous;
}
INT GetROP2(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? dc->rop2 : 0;
}
INT SetStretchBltMode(HDC handle, INT mode) {
    DeviceContext* dc = dcOf(handle);
    if (!dc || mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
    const INT previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}
// The flags are stored unchecked. A return of 0 can mean a dead handle or the previous alignment,
// as TA_LEFT with TA_TOP is 0 too.
UINT SetTextAlign(HDC handle, UINT flags) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return 0;
    const UINT previous = dc->textAlign;
    dc->textAlign = flags;
    return previous;
}
UINT GetTextAlign(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? dc->textAlign : 0;
}
// Changes how later logical coordinates are mapped. No clipChanged is needed, because the clip
// region is held in surface pixels. A return of 0 may be a failure or a previous origin of (0, 0).
DWORD SetWindowOrg(HDC handle, INT x, INT y) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return 0;
    const DWORD previous = packPoint(dc->windowOrg);
    dc->windowOrg = {x, y};
    return previous;
}
DWORD GetWindowOrg(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? packPoint(dc->windowOrg) : 0;
}
// Works like SetWindowOrg, on the other origin; again the clip stays where it is on the surface.
DWORD SetViewportOrg(HDC handle, INT x, INT y) {
    DeviceContext* dc = dcOf(handle);
    if (!dc) return 0;
    const DWORD previous = packPoint(dc->viewportOrg);
    dc->viewportOrg = {x, y};
    return previous;
}
DWORD GetViewportOrg(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? packPoint(dc->viewportOrg) : 0;
}
// Reads the position packed as x low, y high; a dead handle looks like (0, 0).
DWORD GetCurrentPosition(HDC handle) {
    DeviceContext* dc = dcOf(handle);
    return dc ? packPoint(dc->currentPosition) : 0;
}
