// A colour memory DC over a bitmap of its own, whose pixels a test reads and
// writes directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dc.h"
#include "gdi_state.h"
#include "objects.h"
#include "win16/gdi.h"

namespace win16 {

struct MemoryCanvas {
    HDC dc{};
    HBITMAP bitmap{};
    HGDIOBJ previous{};

    MemoryCanvas(int width, int height) {
        HDC screen = gdi::createDisplayDC(0, 0, 0, Region(Rect{0, 0, 640, 480}));
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, width, height);
        previous = SelectObject(dc, bitmap);
        gdi::releaseDisplayDC(screen);
    }
    ~MemoryCanvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    Surface& surface() { return gdi::object<BitmapObject>(bitmap.value())->surface; }
    // Read as GDI reads a source: a bitmap sharing frozen pixels keeps them.
    uint32_t at(int x, int y) { return std::as_const(surface()).row(y)[x]; }
    void fill(uint32_t pixel) {
        for (int y = 0; y < surface().height(); ++y)
            std::fill_n(surface().row(y), surface().width(), pixel);
    }
};

}  // namespace win16
