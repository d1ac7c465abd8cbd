// Logical palettes. The screen is true colour, so selecting and realising a
// palette changes no pixel; palettes still matter as tables that
// PALETTEINDEX colours and DIB_PAL_COLORS images read.
#include <algorithm>
#include <climits>

#include "gdi_state.h"
#include "win16/gdi.h"
#include "win16/user.h"

using namespace win16;

namespace {

PaletteObject* paletteOf(HPALETTE handle) {
    return gdi::object<PaletteObject>(handle.value());
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* logical) {
    if (!logical || logical->palVersion != 0x300) return nullptr;
    if (System::current().faults().shouldFail("CreatePalette")) return nullptr;
    auto palette = std::make_unique<PaletteObject>();
    // palPalEntry is declared with one element; the caller's block holds
    // palNumEntries of them.
    const PALETTEENTRY* entries = logical->palPalEntry;
    palette->entries.assign(entries, entries + logical->palNumEntries);
    return HPALETTE(System::current().handles().insert(std::move(palette)));
}

HPALETTE SelectPalette(HDC dcHandle, HPALETTE paletteHandle, BOOL background) {
    (void)background;  // there is no system palette to give a foreground claim on
    DeviceContext* dc = gdi::dcFromHandle(dcHandle);
    if (!dc || !paletteOf(paletteHandle)) return nullptr;
    uint16_t& slot = dc->palette;
    const uint16_t previous = slot;
    if (previous != paletteHandle.value()) {
        if (auto* old = gdi::object<GdiObject>(previous)) --old->selectCount;
        ++paletteOf(paletteHandle)->selectCount;
        slot = paletteHandle.value();
    }
    return HPALETTE(previous);
}

UINT RealizePalette(HDC dcHandle) {
    // Nothing is mapped into a system palette on a true-colour screen.
    (void)dcHandle;
    return 0;
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* out) {
    PaletteObject* palette = paletteOf(handle);
    if (!palette) return 0;
    const std::size_t size = palette->entries.size();
    if (!out) return static_cast<UINT>(size);
    if (start >= size) return 0;
    const std::size_t n = std::min<std::size_t>(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, out);
    return static_cast<UINT>(n);
}

UINT SetPaletteEntries(HPALETTE handle, UINT start, UINT count, const PALETTEENTRY* entries) {
    PaletteObject* palette = paletteOf(handle);
    if (!palette || !entries) return 0;
    const std::size_t size = palette->entries.size();
    if (start >= size) return 0;
    const std::size_t n = std::min<std::size_t>(count, size - start);
    std::copy_n(entries, n, palette->entries.begin() + start);
    return static_cast<UINT>(n);
}

UINT GetNearestPaletteIndex(HPALETTE handle, COLORREF color) {
    PaletteObject* palette = paletteOf(handle);
    if (!palette || palette->entries.empty()) return 0;
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    UINT best = 0;
    long bestDistance = LONG_MAX;
    for (std::size_t i = 0; i < palette->entries.size(); ++i) {
        const PALETTEENTRY& e = palette->entries[i];
        const long dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}
