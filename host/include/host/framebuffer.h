// The screen as every machine keeps it: XRGB pixels and the parts of them
// that changed since they were last shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// A rectangle in framebuffer pixels, right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;

    // What both cover; empty when they do not meet.
    PixelRect intersected(const PixelRect& other) const {
        return {left > other.left ? left : other.left, top > other.top ? top : other.top,
                right < other.right ? right : other.right,
                bottom < other.bottom ? bottom : other.bottom};
    }
    // The smallest rectangle that holds both.
    PixelRect united(const PixelRect& other) const {
        return {left < other.left ? left : other.left, top < other.top ? top : other.top,
                right > other.right ? right : other.right,
                bottom > other.bottom ? bottom : other.bottom};
    }
    PixelRect translated(int dx, int dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
};

// The changed rectangles of a screen of `width` x `height` pixels, joined
// where a union costs less to send than its parts. A new rectangle is only
// weighed against those near it: each kept rectangle is listed in the cells
// of a coarse grid that it overlaps, and two rectangles join only when the
// gap between them costs less than a request, so that a mark looks at a few
// cells instead of at everything kept.
class DirtyRects {
  public:
    DirtyRects(int width, int height);
    DirtyRects(const DirtyRects&) = default;
    DirtyRects& operator=(const DirtyRects&) = default;
    // What is moved from is left empty, and usable.
    DirtyRects(DirtyRects&& other) noexcept;
    DirtyRects& operator=(DirtyRects&& other) noexcept;

    // `rect` lies within the screen and is not empty.
    void add(PixelRect rect);
    bool empty() const { return count_ == 0; }
    // The rectangles, and forgets them.
    std::vector<PixelRect> take();
    PixelRect bounds() const;

  private:
    using Slot = uint32_t;
    struct Cells {
        int left, top, right, bottom;  // in cells, right and bottom exclusive
    };
    // The cells `rect` overlaps, widened by `across` columns and `down` rows.
    Cells cellsOf(const PixelRect& rect, int across, int down) const;
    void insert(const PixelRect& rect);
    void remove(Slot slot);

    int columns_, rows_;
    std::vector<PixelRect> rects_;  // by slot; an empty one is free
    std::vector<Slot> free_;
    std::size_t count_ = 0;
    // Row by row, the slots that overlap each cell; made at the first add.
    std::vector<std::vector<Slot>> cells_;
    std::vector<uint32_t> seen_;  // by slot: the look that last met it
    uint32_t look_ = 0;
};

// The screen: 32-bit XRGB pixels (0x00RRGGBB), rows top to bottom, `stride`
// pixels apart. Whoever draws marks what it changed; the presenter sends only
// those parts.
class Framebuffer {
  public:
    // What sending a rectangle costs beyond its pixels, in pixels: the
    // request and the server's setup of its copy. Through shared memory a
    // request is cheap; one image clipped to the rectangles instead costs
    // the server more, not less.
    static constexpr long long kRequestPixels = 128;

    Framebuffer(int width, int height);
    // Over `width` x `height` pixels that someone else owns (memory the
    // display's server reads), which outlive the framebuffer; a copy owns
    // its pixels.
    Framebuffer(int width, int height, uint32_t* pixels);
    Framebuffer(const Framebuffer& other);
    Framebuffer(Framebuffer&& other) noexcept;
    Framebuffer& operator=(const Framebuffer& other);
    Framebuffer& operator=(Framebuffer&& other) noexcept;

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_; }
    uint32_t* pixels() { return pixels_; }
    const uint32_t* pixels() const { return pixels_; }
    uint32_t* row(int y) { return pixels_ + static_cast<std::size_t>(y) * width_; }
    const uint32_t* row(int y) const { return pixels_ + static_cast<std::size_t>(y) * width_; }

    // Clipped to the screen; empty rectangles are ignored.
    void markDirty(PixelRect rect);
    void markAllDirty() { markDirty({0, 0, width_, height_}); }
    bool dirty() const { return !dirty_.empty(); }
    // The dirty rectangles since the last call, and forgets them. A
    // rectangle costs its pixels and a request: two are one where their
    // union costs less.
    std::vector<PixelRect> takeDirty();
    // The bounding box of everything dirty, without forgetting it.
    PixelRect dirtyBounds() const;

  private:
    int width_, height_;
    std::vector<uint32_t> own_;  // empty over memory of another's
    uint32_t* pixels_;
    DirtyRects dirty_;
};

// The parts of rows one drawing changed, joined into rectangles where a
// union costs less to send than its parts (Framebuffer::kRequestPixels a
// rectangle): what a drawing marks dirty when it knows which pixels it
// changed. Rows are best given top to bottom, as a drawing goes.
class ChangedSpans {
  public:
    // Row y changed from `left` to `right` (exclusive).
    void add(int y, int left, int right);
    bool empty() const { return bands_.empty(); }
    // The rectangles, and forgets them.
    std::vector<PixelRect> take();
    // Marks them dirty in `framebuffer`, and forgets them.
    void markInto(Framebuffer& framebuffer);

  private:
    std::vector<PixelRect> bands_;
    std::size_t lastJoined_ = 0;
};

}  // namespace host
