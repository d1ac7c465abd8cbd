// GDI's own state in the System: the screen surface, the stock objects and
// the record of misuse. Also the internal entry points that GDI's files share
// with each other.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dc.h"
#include "kernel/system.h"
#include "objects.h"
#include "surface.h"
#include "win16/wintypes.h"

namespace win16 {
namespace gdi {

constexpr int kStockObjectCount = SYSTEM_FIXED_FONT + 1;

class GdiState : public SystemPart {
  public:
    explicit GdiState(System& system);
    ~GdiState() override;

    Surface screen;
    // Handle values of the stock objects by GetStockObject index; 0 for the
    // unused index 9.
    std::array<uint16_t, kStockObjectCount> stock{};
    // Calls that Windows would have refused as programming errors (a DC
    // released twice, a memory DC released, a window DC deleted, an object
    // deleted while selected). They fail as Windows fails; the record lets a
    // test or a leak report see that they happened.
    std::vector<std::string> misuse;
    // The pictures of the screen that someone holds (display.cpp): a new
    // one shares with them where the screen still shows them.
    std::vector<std::weak_ptr<const FrozenPixels>> pictures;
};

GdiState& state();
void noteMisuse(std::string what);
// What noteMisuse recorded so far.
const std::vector<std::string>& misuses();

template <class T>
T* object(uint16_t handle) {
    return System::current().handles().get<T>(handle);
}

// The screen's pixels under `rect` (within the screen, not empty) as they are
// now, frozen: a picture already held where the screen still shows it, else a
// single colour where it is one, else (with `mayCopy`) a new copy, else null.
std::shared_ptr<const FrozenPixels> frozenScreen(const Rect& rect, bool mayCopy);

// The nearest of black and white for a colour (0x000000 or 0xFFFFFF), as a
// monochrome surface stores it.
uint32_t monochromePixel(uint32_t pixel);
// The pixel a COLORREF gives on a surface of that kind: PALETTEINDEX values
// read the DC's palette; monochrome surfaces keep black or white.
uint32_t pixelFor(DeviceContext& dc, COLORREF color, bool monochrome);

}  // namespace gdi
}  // namespace win16
