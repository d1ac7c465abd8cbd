// Configuration mode on Wayland: each surface the platform shows is an
// xdg_toplevel of its own, showing the framebuffer's part at the surface's
// rect. The compositor places, stacks and focuses the windows; we never learn
// where they are, so the platform's rects stay the truth for its input.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/desktop_input.h"
#include "host/host.h"
#include "wayland_seat.h"

struct xdg_wm_base;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;

namespace host::wayland {

// What the connection bound that the windows need. The decoration manager
// and the seat may be missing.
struct DesktopGlobals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_seat* seat = nullptr;
    // Each pixel of the screen a block of this many of the buffer's pixels
    // a side, and the buffer's own scale (the output's where it divides the
    // first): the compositor then shows the buffer one to one.
    int scale = 1;
    int bufferScale = 1;
};

// The windows hear the seat's input on them; the seat shows its arrow over
// them.
class DesktopWindows final : public SeatClient {
  public:
    // Events go to `events`, the machine's queue, the seat's among them.
    DesktopWindows(const DesktopGlobals& globals, Framebuffer& framebuffer, Seat& seat,
                   std::deque<InputEvent>& events);
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // The surfaces that stand now, top first.
    void show(const std::vector<Surface>& surfaces);
    // Takes what is dirty in the framebuffer and sends it to each window
    // whose last frame the compositor has used.
    void present();
    // The compositor's interactive move of a window, the left button held at
    // (x, y) on the screen; false when it cannot be asked for one.
    bool move(uint32_t surface, int x, int y);
    // After each dispatch of the connection's events: the focus as it came to
    // be, and frames that waited for a callback.
    void dispatched();

    // The seat's pointer and keyboard; surfaces not ours are ignored.
    void pointerEntered(wl_surface* surface, double x, double y) override;
    void pointerLeft(wl_surface* surface) override;
    void pointerMoved(double x, double y) override;
    void pointerButton(uint32_t serial, const InputEvent& event) override;
    void keyboardEntered(wl_surface* surface, std::span<const uint32_t> pressed) override;
    void keyboardLeft(wl_surface* surface) override;
    void keyEvent(const InputEvent& event) override { events_.push_back(event); }

    void pointerPosition(int& x, int& y) const {
        x = pointerX_;
        y = pointerY_;
    }
    // The real pointer cannot be moved by a client: only where we think it is.
    void warpPointer(int x, int y);
    void setPointerVisible(bool visible);

    // The toplevel of a surface (tests), null for none.
    xdg_toplevel* toplevelOf(uint32_t surface) const;

  private:
    struct Buffer;
    struct Window;

    Window* windowOf(wl_surface* surface) const;
    Window* windowOf(uint32_t id) const;
    std::unique_ptr<Window> create(const Surface& surface);
    void describe(Window& window, const Surface& before);
    void resize(Window& window);
    void damage(Window& window, PixelRect rect);
    void sendIfDue(Window& window);
    Buffer* freeBuffer(Window& window);
    void applyCursor();

    // The protocol's callbacks, which reach into the windows.
    struct Listeners;

    DesktopGlobals globals_;
    Framebuffer& framebuffer_;
    Seat& seat_;
    std::deque<InputEvent>& events_;
    std::vector<std::unique_ptr<Window>> windows_;  // top first

    // The keyboard's focus, and what the platform was last told of it.
    Window* focused_ = nullptr;
    FocusReport focus_;

    // The pointer: the window it is on, where on the screen, and the serial
    // of the press the compositor wants back for a move.
    Window* pointerWindow_ = nullptr;
    uint32_t pressSerial_ = 0;
    bool leftHeld_ = false;
    int pointerX_ = 0, pointerY_ = 0;
    bool pointerVisible_ = true;
};

}  // namespace host::wayland
