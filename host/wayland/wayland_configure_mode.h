// Configuration mode on Wayland: each surface the platform shows is an
// xdg_toplevel of its own, showing the framebuffer's part at the surface's
// rect. The compositor places, stacks and focuses the windows; we never learn
// where they are, so the platform's rects stay the truth for its input.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/host.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;
struct wl_cursor_theme;

namespace host::wayland {

// What the connection bound that the windows need. The decoration manager
// and the seat may be missing.
struct DesktopGlobals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_seat* seat = nullptr;
};

class DesktopWindows {
  public:
    // Events go to `events`, the machine's queue, as the seat's do.
    DesktopWindows(const DesktopGlobals& globals, Framebuffer& framebuffer,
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
    void pointerEntered(wl_pointer* pointer, wl_surface* surface, uint32_t serial, wl_fixed_t x,
                        wl_fixed_t y);
    void pointerLeft(wl_surface* surface);
    void pointerMoved(wl_fixed_t x, wl_fixed_t y);
    // `button` as wl_pointer gives it (BTN_LEFT, ...).
    void pointerButton(uint32_t serial, uint32_t button, bool down, uint8_t modifiers);
    void keyboardEntered(wl_surface* surface);
    void keyboardLeft(wl_surface* surface);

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
    void queuePointerMove();

    // The protocol's callbacks, which reach into the windows.
    struct Listeners;

    DesktopGlobals globals_;
    Framebuffer& framebuffer_;
    std::deque<InputEvent>& events_;
    std::vector<std::unique_ptr<Window>> windows_;  // top first

    // The keyboard's focus, and what the platform was last told of it (it
    // starts active, as the task's first window is).
    Window* focused_ = nullptr;
    bool focusChanged_ = false;
    bool focusReported_ = true;
    uint32_t focusTold_ = 0;

    // The pointer: the window it is on, where on the screen, and the serials
    // the compositor wants back for a cursor and for a move.
    wl_pointer* pointer_ = nullptr;
    Window* pointerWindow_ = nullptr;
    uint32_t enterSerial_ = 0;
    uint32_t pressSerial_ = 0;
    bool leftHeld_ = false;
    int pointerX_ = 0, pointerY_ = 0;
    bool pointerVisible_ = true;
    wl_cursor_theme* cursorTheme_ = nullptr;
    wl_surface* cursorSurface_ = nullptr;
    int cursorHotX_ = 0, cursorHotY_ = 0;
};

}  // namespace host::wayland
