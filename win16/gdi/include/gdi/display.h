// What USER may ask of GDI, and all it may: the DCs it makes for windows and
// the screen, the two brush fills its FillRect and FrameRect are, pictures of
// the screen kept and put back (the desktop's, the bits under a CS_SAVEBITS
// window), and the region an HRGN holds. Everything else of GDI (surfaces,
// DC internals, the object table) stays private to it.
#pragma once

#include <memory>

#include "gdi/region.h"
#include "win16/wintypes.h"

namespace win16 {
struct FrozenPixels;  // GDI's own
}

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

// The screen under a rectangle as it was when taken, kept to be put back
// later: the desktop's picture, and the screen under a CS_SAVEBITS window.
// What it holds never changes. Pictures share their pixels: one taken where
// the screen still shows a picture held elsewhere, or a single colour, costs
// no copy; so does a bitmap filled from the screen there (BitBlt's SRCCOPY
// over the whole bitmap), until something draws on it.
class ScreenPicture {
  public:
    ScreenPicture() = default;
    // The screen under `screenRect` (the part on the screen).
    static ScreenPicture take(const Rect& screenRect);

    // Puts the pixels back where `screenRegion` covers them; the rest of the
    // region is left alone.
    void paint(const Region& screenRegion) const;
    // Lets go of the pixels.
    void clear() { pixels_.reset(); }
    bool empty() const { return !pixels_; }
    // Where the pixels came from, within the screen; empty for none.
    Rect rect() const { return pixels_ ? rect_ : Rect{}; }

  private:
    std::shared_ptr<const FrozenPixels> pixels_;
    Rect rect_;  // within pixels_'s
};

// What a region object holds; empty when `region` is not a live region.
Region regionOf(HRGN region);

}  // namespace win16::gdi
