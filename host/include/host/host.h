// The machine under the platform: a framebuffer, a stream of input events and
// a clock. A host knows pixels, keys and milliseconds; it knows nothing about
// windows or messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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
    std::vector<PixelRect> dirty_;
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

// Modifier keys held when an event happened.
enum Modifier : uint8_t {
    kShift = 1,
    kControl = 2,
    kAlt = 4,
};

enum class Button : uint8_t { Left, Right, Middle };

// One input event, already in the platform's terms: a virtual-key code from
// the shared key table (host/keys.h) and the ANSI character the key makes with
// the modifiers held, or 0 for a key that makes none.
struct InputEvent {
    enum class Kind : uint8_t {
        KeyDown,
        KeyUp,
        PointerMove,  // x, y: the new pointer position on the screen
        ButtonDown,   // x, y, button
        ButtonUp,
        FocusLost,  // the machine took the keyboard away from us
        FocusGained,
        Close,  // the user closed the host's window, or `surface` (configuration mode)
        Moved,  // `surface` was moved by the machine: x, y its new upper left corner
    };
    Kind kind = Kind::KeyDown;
    uint16_t virtualKey = 0;
    uint8_t character = 0;
    uint8_t modifiers = 0;
    Button button = Button::Left;
    int x = 0, y = 0;
    // Close: the surface closed, 0 for the whole screen; Moved; FocusGained:
    // the surface that has the focus, 0 when the machine does not say.
    uint32_t surface = 0;
};

// A part of the screen that stands on its own, above the rest: what a machine
// with windows of its own (a desktop's) shows as one of them. The pixels stay
// in the framebuffer; a surface says only where they are and what they are
// called.
struct Surface {
    uint32_t id = 0;        // never 0, the same for as long as it stands
    PixelRect rect;         // on the screen
    std::string title;      // code page 1252
    uint32_t owner = 0;     // the surface it belongs to and stays above, or 0
    bool modal = false;     // its owner takes no input while it stands
    bool disabled = false;  // takes no input, so not the focus either
    bool active = false;    // the platform's active window: it wants the focus
    // Width, height, then the pixels as ARGB rows top first (_NET_WM_ICON's
    // form); empty for none.
    std::vector<uint32_t> icon;
    bool operator==(const Surface&) const = default;
};

// What a wait ended with.
enum class WaitResult : uint8_t {
    Event,     // an input event is ready: call nextEvent()
    Deadline,  // the deadline passed
    Stop,      // the machine wants the task to end (duration over, signal)
};

class Host {
  public:
    virtual ~Host() = default;

    virtual Framebuffer& framebuffer() = 0;

    // Milliseconds since an arbitrary start, wrapping at 2^32 like the tick
    // count. On a virtual clock it moves only inside wait().
    virtual uint32_t now() = 0;

    // Blocks until an input event is ready, the deadline (a value of now())
    // passes, or the machine wants the task to stop. Without a deadline it
    // waits for an event or a stop only. Presents what is dirty before
    // sleeping.
    virtual WaitResult wait(std::optional<uint32_t> deadline) = 0;

    // As wait(), with a second deadline for something that only changes what
    // the screen shows (a caret's blink). It ends the wait as a deadline
    // does; but a machine on virtual time that has nothing else to come ends
    // the run as idle all the same, so a blinking caret keeps no finished
    // run alive. By default the earlier of the two is an ordinary deadline.
    virtual WaitResult waitWithRedraw(std::optional<uint32_t> deadline, uint32_t redrawAt) {
        if (deadline && static_cast<int32_t>(*deadline - redrawAt) <= 0) return wait(deadline);
        return wait(redrawAt);
    }

    // The next ready input event, if any; never blocks.
    virtual std::optional<InputEvent> nextEvent() = 0;

    // Sends the dirty parts of the framebuffer to whatever shows them.
    virtual void present() = 0;

    // The pointer as the machine sees it; warping it moves the real one.
    virtual void pointerPosition(int& x, int& y) = 0;
    virtual void warpPointer(int x, int y) = 0;
    virtual void setPointerVisible(bool visible) = 0;

    // The beep of MessageBeep; a host without sound may ignore it.
    virtual void beep() {}

    // The surfaces that stand now, top first. A machine that shows the whole
    // screen as one picture ignores them.
    virtual void showSurfaces(const std::vector<Surface>& surfaces) { (void)surfaces; }
    // Whether showSurfaces means anything to this machine.
    virtual bool showsSurfaces() const { return false; }

    // Hands the move of a surface, held by the pointer at (x, y) with the left
    // button down, to whatever moves the machine's windows (a window manager),
    // so that it moves as the machine's other windows do. False when nothing
    // does, and the platform moves it itself. Where it goes comes back as
    // InputEvent::Moved, and the button as released.
    virtual bool moveSurface(uint32_t surface, int x, int y) {
        (void)surface, (void)x, (void)y;
        return false;
    }
};

}  // namespace host
