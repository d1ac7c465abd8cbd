// The one engine under BitBlt, PatBlt, StretchBlt and the DIB calls: clip,
// settle overlap and colour conversion once, then run a raster kernel per
// row.
#pragma once

#include <cstdint>

#include "dc.h"
#include "gdi/region.h"
#include "objects.h"
#include "surface.h"

namespace win16::gdi {

// Where a transfer's source pixels come from and how they turn into the
// destination's kind.
struct BltSource {
    enum class Convert : uint8_t {
        None,
        MonoToColour,  // white becomes `white`, black becomes `black`
        ColourToMono,  // `background` becomes white, every other colour black
        Nearest,       // each colour to the nearest of black and white
    };
    const Surface* surface = nullptr;
    // The source rectangle in surface pixels; it may reach outside the
    // surface, whose parts are then not drawn. `mirrorX` / `mirrorY` read
    // it right to left / bottom to top (StretchBlt's negative extents).
    Rect rect;
    bool mirrorX = false, mirrorY = false;
    Convert convert = Convert::None;
    uint32_t white = 0xFFFFFF, black = 0, background = 0xFFFFFF;
};

// The conversion BitBlt applies from `source` to `destination`.
void setConversion(BltSource& src, DeviceContext& destination, DeviceContext& source);

// Runs `code` over `destRect` (surface pixels, normalised) of `dc`, clipped
// by the DC; with a source of another size the source is scaled by nearest
// pixels. `brush` (may be null: no pattern) gives the pattern, aligned to
// the surface's origin.
void runBlt(DeviceContext& dc, const Rect& destRect, const BltSource* src, const BrushObject* brush,
            uint8_t code);

}  // namespace win16::gdi
