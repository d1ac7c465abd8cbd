// Device contexts.
//
// A DC draws on a surface through an origin and a clip. Screen and window DCs
// (GetDC, BeginPaint) draw on the screen surface; USER gives them their
// origin (the window's client area on the screen) and their visible region
// (the parts of the window that no window above covers, in screen pixels).
// A memory DC draws on the bitmap selected into it and is clipped to it.
// Coordinates in calls are logical; device = logical - windowOrg + viewportOrg
// + origin (our mapping mode is always MM_TEXT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gdi/display.h"
#include "gdi/region.h"
#include "kernel/handles.h"
#include "surface.h"
#include "win16/wintypes.h"

namespace win16 {

class System;

class DeviceContext : public HandleObject {
  public:
    enum class Type : uint8_t {
        Screen,  // GetDC(NULL): the whole screen
        Window,  // GetDC(window), GetWindowDC, BeginPaint
        Memory,  // CreateCompatibleDC
    };

    explicit DeviceContext(Type type) : HandleObject(HandleKind::DC), type(type) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::DC; }
    std::string describe() const override;

    Type type;
    Surface* surface = nullptr;  // the screen, or the selected bitmap's surface

    // Set by USER for screen and window DCs.
    uint16_t window = 0;  // the window it belongs to (0 for the screen)
    int originX = 0;      // device pixels of logical (0, 0) before the
    int originY = 0;      //   window and viewport origins
    Region visible;       // where it may draw, in device pixels
    // SelectClipRgn / IntersectClipRect / ExcludeClipRect, in device pixels.
    std::optional<Region> clipRegion;

    // Selected objects (handle values); a new DC holds the stock defaults
    // and, for a memory DC, a 1x1 monochrome bitmap of its own.
    uint16_t bitmap = 0;
    uint16_t defaultBitmap = 0;
    uint16_t brush = 0;
    uint16_t pen = 0;
    uint16_t font = 0;
    uint16_t palette = 0;

    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    INT bkMode = OPAQUE;
    INT rop2 = R2_COPYPEN;
    INT stretchMode = BLACKONWHITE;
    UINT textAlign = 0;
    INT textCharacterExtra = 0;
    POINT windowOrg{0, 0};
    POINT viewportOrg{0, 0};
    POINT currentPosition{0, 0};

    // What SaveDC keeps and RestoreDC puts back.
    struct SavedState {
        uint16_t bitmap = 0, brush = 0, pen = 0, font = 0, palette = 0;
        std::optional<Region> clipRegion;
        COLORREF textColor = 0, bkColor = 0;
        INT bkMode = OPAQUE, rop2 = R2_COPYPEN, stretchMode = BLACKONWHITE;
        UINT textAlign = 0;
        INT textCharacterExtra = 0;
        POINT windowOrg{0, 0}, viewportOrg{0, 0}, currentPosition{0, 0};
    };
    std::vector<SavedState> saved;

    // The clip in device pixels: visible (or the surface's bounds for a
    // memory DC), within the surface, and within the clip region when one is
    // selected. Recomputed only when one of those changes.
    const Region& effectiveClip();
    void clipChanged() { clipValid_ = false; }

    // Logical to device pixels.
    int deviceX(int x) const { return x - windowOrg.x + viewportOrg.x + originX; }
    int deviceY(int y) const { return y - windowOrg.y + viewportOrg.y + originY; }

    // Calls fn(Rect) for each part of `deviceRect` that the clip lets
    // through: drawing code settles clipping here, once per call.
    template <class Fn>
    void forEachClipped(const Rect& deviceRect, Fn&& fn) {
        for (const Rect& piece : effectiveClip().rects()) {
            Rect part = piece.intersected(deviceRect);
            if (!part.empty()) fn(part);
        }
    }

  private:
    Region clip_;
    bool clipValid_ = false;
};

namespace gdi {

// The DC of a handle, or nullptr when the handle is not a live DC.
DeviceContext* dcFromHandle(HDC dc);

// The screen surface of the current system (made on first use over the
// host's framebuffer).
Surface& screenSurface();

}  // namespace gdi

}  // namespace win16
