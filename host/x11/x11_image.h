// Pixels between the framebuffer and the X server: the visual they are shown
// in and its layout, reading a drawable into the framebuffer, and sending
// dirty rectangles to a window, through shared memory when the server can
// read ours.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "host/host.h"

namespace host::x11 {

// Where the red, green and blue bits of a true-colour visual sit.
class PixelLayout {
  public:
    // Nothing for visuals that are not true colour (indexed colour would need
    // a colour map that a glitching screen saver would thrash).
    static std::optional<PixelLayout> of(const Visual* visual, int depth);

    // A framebuffer word (0x00RRGGBB) as a pixel of this visual, and back.
    unsigned long fromXrgb(uint32_t xrgb) const;
    uint32_t toXrgb(unsigned long pixel) const;

    // True when a framebuffer word is already the pixel (with opaqueBits()
    // added): the common 24-bit visual, and the 32-bit one with alpha.
    bool plainXrgb() const { return plain_; }
    // Bits of the depth that are no colour (alpha of a 32-bit visual): set, so
    // that a compositor shows our pixels opaque.
    uint32_t opaqueBits() const { return static_cast<uint32_t>(opaque_); }

  private:
    struct Channel {
        int shift = 0;  // of the lowest bit of the mask
        int bits = 0;   // width of the mask
    };
    Channel red_, green_, blue_;
    unsigned long opaque_ = 0;
    bool plain_ = false;
};

// A visual the framebuffer can be shown in, and the colour map that goes
// with it (ours to free when ownColormap).
struct ChosenVisual {
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = None;
    bool ownColormap = false;
};

// The screen's default visual when it is true colour, else a 24-bit
// true-colour one with a colour map of its own.
std::optional<ChosenVisual> chooseVisual(Display* display, int screen);

// A framebuffer in memory the server reads: a shared segment whose words are
// the visual's own pixels, so that presenting is a request with no copy, and
// capturing a drawable is the server writing straight into it.
class SharedFramebuffer {
  public:
    // Null when the server cannot read our memory (a remote display, no
    // MIT-SHM, no segment to be had) or the visual's pixels are not
    // framebuffer words.
    static std::unique_ptr<SharedFramebuffer> make(Display* display, Visual* visual, int depth,
                                                   const PixelLayout& layout, int width,
                                                   int height);
    ~SharedFramebuffer();
    SharedFramebuffer(const SharedFramebuffer&) = delete;
    SharedFramebuffer& operator=(const SharedFramebuffer&) = delete;

    Framebuffer& framebuffer() { return *framebuffer_; }
    XShmSegmentInfo* segment() { return &info_; }
    int depth() const { return depth_; }
    // An image of `visual` over the segment; the caller destroys it with
    // destroyImage().
    XImage* image(Visual* visual) const;

  private:
    SharedFramebuffer(Display* display, int depth) : display_(display), depth_(depth) {}
    Display* display_;
    int depth_;
    XShmSegmentInfo info_{};
    std::unique_ptr<Framebuffer> framebuffer_;
};

// Frees an image whose pixels belong to someone else.
void destroyImage(XImage* image);

// Reads the top-left width x height pixels of a drawable into the framebuffer
// (clipped to both). With a shared framebuffer of the drawable's depth and
// size, the server writes into it directly. False when the server refuses (a
// pixmap that is gone, a depth that is not the layout's); the framebuffer is
// then unchanged.
bool captureDrawable(Display* display, Drawable drawable, const PixelLayout& layout,
                     Framebuffer& framebuffer, SharedFramebuffer* shared = nullptr,
                     Visual* visual = nullptr);

// The same of a drawable `scale` times the framebuffer's size, reduced to it
// by a box filter (core/scale.h), a band of rows at a time (through shared
// memory of a band's size when `visual` is given and the server can).
bool captureReduced(Display* display, Drawable drawable, const PixelLayout& layout,
                    Framebuffer& framebuffer, int scale, Visual* visual = nullptr);

// Sends rectangles of one framebuffer to one window. Through shared memory the
// server reads our pixels when it gets to the request: until completed() has
// seen its completion, busy() is true and nothing may draw into them.
class Presenter {
  public:
    // With `shared`, the framebuffer's own memory (when its depth is the
    // window's) is what the server reads; else the pixels go through a
    // staging image.
    // At a `scale` above one each framebuffer pixel goes as a block of
    // scale x scale, upscaled into the staging image as it is sent; the
    // rectangles and placements stay in framebuffer pixels.
    Presenter(Display* display, Drawable target, Visual* visual, int depth, PixelLayout layout,
              const Framebuffer& framebuffer, bool trySharedMemory,
              SharedFramebuffer* shared = nullptr, int scale = 1);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool sharedMemory() const { return segment_ != nullptr; }
    // True when the framebuffer's pixels are sent where they are.
    bool sendsInPlace() const { return inPlace_; }

    // Sends the rectangles; the requests are on their way, not flushed.
    void send(std::span<const PixelRect> rects);

    // A window that shows one part of the framebuffer: `area`, with its
    // upper left corner at the window's origin.
    struct Placement {
        Drawable window;
        PixelRect area;
    };
    // As send(), each rectangle to every window whose part it touches.
    void send(std::span<const PixelRect> rects, std::span<const Placement> placements);

    // Whether the server may still be reading our memory.
    bool busy() const { return outstanding_ > 0; }
    // True when the event was the completion of one of our sends.
    bool completed(const XEvent& event);
    // Waits until the server has read everything sent (a round trip).
    void sync();

  private:
    void stage(const PixelRect& rect);
    bool attachSharedImage(Visual* visual, int depth);

    Display* display_;
    Drawable target_;
    GC gc_;
    PixelLayout layout_;
    const Framebuffer& framebuffer_;
    int completionEvent_ = -1;
    // Our own staging segment, and the segment the image is in (ours, or the
    // shared framebuffer's).
    XShmSegmentInfo shm_{};
    XShmSegmentInfo* segment_ = nullptr;
    // The shared image (over the framebuffer, or a staging copy in converted
    // pixels), or an image that views the framebuffer itself when its words
    // are the visual's pixels.
    XImage* image_ = nullptr;
    bool inPlace_ = false;
    int scale_ = 1;
    int outstanding_ = 0;  // sends whose completion has not come
};

}  // namespace host::x11
