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
#include <cstdlib>
#include <memory>
#include <vector>

#include "gdi/region.h"
#include "host/framebuffer.h"

namespace win16 {

// Pixels of the screen as they were at one moment, which nobody writes any
// more: what the desktop paints back, what is saved under a window, and what
// a bitmap captured from the screen reads until it is drawn on. Whoever
// holds them shares one copy.
struct FrozenPixels {
    Rect rect;   // where on the screen they were
    int stride;  // pixels between rows; 0 for a single colour, one row repeated
    std::vector<uint32_t> pixels;

    const uint32_t* at(int x, int y) const {
        return pixels.data() + static_cast<std::ptrdiff_t>(y - rect.top) * stride + (x - rect.left);
    }
};

class Surface {
  public:
    // A bitmap's own pixels, zero (black) at first. The zeros come from the
    // system's fresh pages: a bitmap that is never drawn on costs no memory.
    Surface(int width, int height, bool monochrome);
    // The screen: the host's framebuffer, which this surface does not own.
    explicit Surface(host::Framebuffer& screen);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    bool monochrome() const { return monochrome_; }
    bool isScreen() const { return screen_ != nullptr; }
    // Pixels between the rows that row() const gives (0 while the surface
    // reads a single colour).
    int stride() const { return stride_; }
    const uint32_t* row(int y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    // A row to write: a bitmap reading frozen pixels takes its own copy
    // first, so the write shows nowhere else.
    uint32_t* row(int y) {
        if (frozen_) ownPixels();
        return own_ + static_cast<std::ptrdiff_t>(y) * ownStride_;
    }
    uint32_t* pixels() { return row(0); }

    // From now on the bitmap reads `picture` from its screen pixel (x, y),
    // which with the bitmap's size must lie within it. Its own storage stays
    // allocated for the first write, so a write never fails for memory; pages
    // of it never written cost nothing meanwhile.
    void share(std::shared_ptr<const FrozenPixels> picture, int x, int y);
    bool sharing() const { return frozen_ != nullptr; }
    // Copies what it reads into its own storage, if it shares.
    void ownPixels();

    // Tells the presenter what changed; a no-op for bitmaps.
    void markDirty(const Rect& rect) {
        if (screen_) screen_->markDirty({rect.left, rect.top, rect.right, rect.bottom});
    }
    // The host's framebuffer, for the screen; null for a bitmap.
    host::Framebuffer* screen() const { return screen_; }

  private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    int width_, height_;
    bool monochrome_;
    std::unique_ptr<uint32_t[], Free> storage_;
    uint32_t* own_;  // the storage, or the framebuffer
    int ownStride_;
    std::shared_ptr<const FrozenPixels> frozen_;
    const uint32_t* pixels_;  // what reads see: own_, or the frozen pixels
    int stride_;
    host::Framebuffer* screen_ = nullptr;
};

// The writes of one drawing call, and on the screen what they changed: each
// row written is compared with what it held, while both are fresh in the
// cache (or, where the drawing knows which pixels it changes, the rows that
// tell, and then only those pixels are written), and the span from its first
// changed pixel to its last is marked for the presenter. A glitch that moves
// a block over pixels of the same colour sends nothing. On a bitmap the
// writes just run.
class ScreenWrites {
  public:
    explicit ScreenWrites(Surface& surface) : surface_(surface), screen_(surface.screen()) {}
    ScreenWrites(const ScreenWrites&) = delete;
    ScreenWrites& operator=(const ScreenWrites&) = delete;
    ~ScreenWrites() {
        if (!screen_) return;
        // A block whose rows all changed over one span is that rectangle.
        if (changes_.empty()) {
            if (!run_.empty()) screen_->markDirty(run_);
            return;
        }
        flush();
        changes_.markInto(*screen_);
    }

    // write(pixels) writes `width` pixels of row y from x.
    template <class Write>
    void row(int y, int x, int width, Write&& write) {
        uint32_t* pixels = surface_.row(y) + x;
        if (!screen_ || width <= 0) {
            write(pixels);
            return;
        }
        const uint32_t* before = keep(pixels, width, 0);
        write(pixels);
        changed(y, x, differing(before, pixels, width));
    }

    // As row(), when which pixels the write changes is known before it:
    // those where rows `a` and `b` of `width` pixels differ. write(from,
    // count) writes the `count` pixels of row y from x + from. On the screen
    // it is asked for the changing ones only, from the first to the last,
    // and not at all where none changes: the rest would stay as they are.
    template <class Write>
    void row(int y, int x, int width, const uint32_t* a, const uint32_t* b, Write&& write) {
        if (width <= 0) return;
        if (!screen_) {
            write(0, width);
            return;
        }
        // Most rows a blit changes differ at both ends, and then the span is
        // the whole row without a look between.
        Span span{0, width};
        if (a[0] == b[0] || a[width - 1] == b[width - 1]) {
            span = differing(a, b, width);
            if (span.empty()) return;
        }
        changed(y, x, span);
        write(span.first, span.end - span.first);
    }
    // A row of `count` black pixels, to compare with.
    static const uint32_t* zeros(int count);

    // draw() writes within `rect` and nowhere else.
    template <class Draw>
    void area(const Rect& rect, Draw&& draw) {
        if (!screen_ || rect.empty()) {
            draw();
            return;
        }
        const int width = rect.width();
        if (static_cast<long long>(width) * rect.height() > kMostKept) {
            // Too large to keep aside: all of it counts as changed.
            draw();
            surface_.markDirty(rect);
            return;
        }
        for (int y = rect.top; y < rect.bottom; ++y)
            keep(surface_.row(y) + rect.left, width, (y - rect.top) * width);
        draw();
        for (int y = rect.top; y < rect.bottom; ++y)
            changed(y, rect.left,
                    differing(kept() + (y - rect.top) * width, surface_.row(y) + rect.left, width));
    }

    // One pixel of the screen went from `before` to `after`.
    void pixel(int x, int y, uint32_t before, uint32_t after) {
        if (screen_ && before != after) changed(y, x, {0, 1});
    }

  private:
    // Pixels first .. end - 1 of a row.
    struct Span {
        int first, end;
        bool empty() const { return first >= end; }
    };
    // The most pixels area() keeps aside: a glyph run's box, not a screen.
    static constexpr long long kMostKept = 64 * 1024;
    // A copy of `count` pixels at `at` in the kept pixels, returned.
    static const uint32_t* keep(const uint32_t* pixels, int count, int at);
    static const uint32_t* kept();
    // From the first pixel where `a` and `b` differ to the last; empty where
    // they are the same. Most changes are blocks, whose rows change from end
    // to end: both ends are found at once.
    static Span differing(const uint32_t* a, const uint32_t* b, int width);
    // Row y changed over `span` from x. The rows of a block that change over
    // the same span are one rectangle, handed on when another begins.
    void changed(int y, int x, Span span) {
        if (span.empty()) return;
        const int left = x + span.first, right = x + span.end;
        if (y == run_.bottom && left == run_.left && right == run_.right) {
            ++run_.bottom;
            return;
        }
        flush();
        run_ = {left, y, right, y + 1};
    }
    void flush() {
        for (int y = run_.top; y < run_.bottom; ++y) changes_.add(y, run_.left, run_.right);
        run_ = {};
    }

    Surface& surface_;
    host::Framebuffer* screen_;
    host::PixelRect run_{};  // rows changed over one span, not yet handed on
    host::ChangedSpans changes_;
};

// The colour a COLORREF (0x00BBGGRR) gives on a surface (0x00RRGGBB).
inline uint32_t pixelFromColorRef(uint32_t colorRef) {
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}
inline uint32_t colorRefFromPixel(uint32_t pixel) {
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

}  // namespace win16
