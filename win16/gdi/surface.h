// A surface is what GDI draws on: the screen (the host's framebuffer) or the
// pixels of a bitmap.
//
// Every surface stores 32-bit XRGB pixels (0x00RRGGBB), monochrome bitmaps
// included: a monochrome pixel is 0x000000 (black, bit 0) or 0xFFFFFF (white,
// bit 1). One set of raster kernels so serves both kinds; what differs is the
// colour conversion a transfer between the two kinds applies, which the
// transfer does at the boundary, and the packing GetBitmapBits/SetBitmapBits
// do.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/region.h"
#include "host/host.h"

namespace win16 {

class Surface {
  public:
    // A bitmap's own pixels, zero (black) at first.
    Surface(int width, int height, bool monochrome);
    // The screen: the host's framebuffer, which this surface does not own.
    explicit Surface(host::Framebuffer& screen);

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    bool monochrome() const { return monochrome_; }
    bool isScreen() const { return screen_ != nullptr; }
    // Pixels between rows.
    int stride() const { return stride_; }
    uint32_t* row(int y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    const uint32_t* row(int y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    uint32_t* pixels() { return pixels_; }

    // Tells the presenter what changed; a no-op for bitmaps.
    void markDirty(const Rect& rect) {
        if (screen_) screen_->markDirty({rect.left, rect.top, rect.right, rect.bottom});
    }

  private:
    int width_, height_, stride_;
    bool monochrome_;
    std::vector<uint32_t> storage_;
    uint32_t* pixels_;
    host::Framebuffer* screen_ = nullptr;
};

// The colour a COLORREF (0x00BBGGRR) gives on a surface (0x00RRGGBB).
inline uint32_t pixelFromColorRef(uint32_t colorRef) {
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}
inline uint32_t colorRefFromPixel(uint32_t pixel) {
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

}  // namespace win16
