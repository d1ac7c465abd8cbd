// What USER may ask of GDI, and all it may: the DCs it makes for windows and
// the screen, the two brush fills its FillRect and FrameRect are, the screen
// under a CS_SAVEBITS window kept and put back, the desktop's picture, and the
// region an HRGN holds. Everything else of GDI (surfaces, DC internals, the
// object table) stays private to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gdi/region.h"
#include "win16/wintypes.h"

namespace win16::gdi {

// The DCs of GetDC, GetWindowDC and BeginPaint. A null `window` makes the
// screen DC. The origin is the screen pixel of logical (0, 0); `visible` is
// where the DC may draw, in screen pixels: USER works it out from the windows
// above. Release fails (FALSE) for a memory DC or a DC already released.
HDC createDisplayDC(HWND window, int originX, int originY, const Region& visible);
BOOL releaseDisplayDC(HDC dc);
// Windows moved over a live display DC (or its window went): the DC follows.
// A clip region selected into it moves with the origin.
void setDisplayDCGeometry(HDC dc, int originX, int originY, const Region& visible);

// Fills a logical rectangle, right and bottom exclusive, as PatBlt(PATCOPY)
// would with `brush` selected. An empty or inverted rectangle draws nothing
// and succeeds. FALSE for a dead DC or brush.
BOOL fillRect(HDC dc, const RECT& rect, HBRUSH brush);
// The one-pixel outline just inside a logical rectangle, in `brush`. FALSE
// for an empty rectangle, a dead DC or brush.
BOOL frameRect(HDC dc, const RECT& rect, HBRUSH brush);

// The whole screen, in screen pixels.
Rect screenBounds();

// Screen pixels under a rectangle, kept to be put back later (CS_SAVEBITS).
// USER keeps one per window; what the pixels look like is GDI's business.
class SavedBits {
  public:
    // Keeps the screen under `screenRect` (the part on the screen), in place
    // of what was kept before. The storage of an earlier save is reused:
    // showing the same window again allocates nothing.
    void save(const Rect& screenRect);
    // Puts the kept pixels back where `screenRegion` covers them; the rest
    // of the region is left alone.
    void restore(const Region& screenRegion) const;
    // Forgets the pixels (keeping the storage for the next save).
    void clear() { pixels_.clear(); }
    bool empty() const { return pixels_.empty(); }
    // Where the pixels came from, within the screen.
    const Rect& rect() const { return rect_; }

  private:
    Rect rect_;
    std::vector<uint32_t> pixels_;  // rect_'s rows, top to bottom, no gaps
};

// Paints `screenRegion` from a picture of the screen, `width` pixels a row,
// rows top to bottom from the screen's top left corner, in the host's
// framebuffer format: how the desktop comes back where windows were.
void paintScreenPicture(std::span<const uint32_t> picture, int width, const Region& screenRegion);

// What a region object holds; empty when `region` is not a live region.
Region regionOf(HRGN region);

}  // namespace win16::gdi
