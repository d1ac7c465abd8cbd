// Pixels between the framebuffer and the X server: the visual they are shown
// in and its layout, reading a drawable into the framebuffer, and sending
// dirty rectangles to a window, through shared memory when the server can
// read ours.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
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

// Reads the top-left width x height pixels of a drawable into the framebuffer
// (clipped to both). False when the server refuses (a pixmap that is gone, a
// depth that is not the layout's); the framebuffer is then unchanged.
bool captureDrawable(Display* display, Drawable drawable, const PixelLayout& layout,
                     Framebuffer& framebuffer);

// Sends rectangles of one framebuffer to one window.
class Presenter {
  public:
    Presenter(Display* display, Drawable target, Visual* visual, int depth, PixelLayout layout,
              const Framebuffer& framebuffer, bool trySharedMemory);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool sharedMemory() const { return shm_.shmaddr != nullptr; }

    // Sends the rectangles and returns once the server is done reading our
    // memory (shared memory), or once the requests are on their way.
    void send(std::span<const PixelRect> rects);

    // A window that shows one part of the framebuffer: `area`, with its
    // upper left corner at the window's origin.
    struct Placement {
        Drawable window;
        PixelRect area;
    };
    // As send(), each rectangle to every window whose part it touches.
    void send(std::span<const PixelRect> rects, std::span<const Placement> placements);

  private:
    void stage(const PixelRect& rect);
    bool attachSharedImage(Visual* visual, int depth);

    Display* display_;
    Drawable target_;
    GC gc_;
    PixelLayout layout_;
    const Framebuffer& framebuffer_;
    XShmSegmentInfo shm_{};
    // The shared image, a staging copy in converted pixels, or a view of the
    // framebuffer itself when its words are the visual's pixels.
    XImage* image_ = nullptr;
    bool viewsFramebuffer_ = false;
};

}  // namespace host::x11
