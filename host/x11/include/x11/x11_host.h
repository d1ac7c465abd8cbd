// The real machine: an X11 display. The emulated screen is shown in an X
// window, X key and pointer events become input events, and the clock is the
// system's monotonic clock. The platform above sees only host::Host; what is
// special about X (why a start failed, why the run stopped) is here for the
// program that makes the host. The lock itself, the grabs and the covers, is
// the keeper's (x11/keeper.h): the saver runs under it, in kept mode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop_host.h"
#include "core/keeper.h"
#include "core/made.h"
#include "host/clock.h"

namespace host {

struct X11Options {
    enum class Mode : uint8_t {
        // Full screen under a keeper: drawing into the keeper's window, from
        // the desktop the keeper captured, with input only from the keeper's
        // channel. No grabs, no windows of our own: those are the keeper's.
        Kept,
        // The emulated screen is the X screen, and each surface the platform
        // shows is a window of the desktop's, managed by the window manager
        // but framed by the platform; closing one is an InputEvent::Close
        // naming it.
        Configure,
        // Drawing on a window that another program owns (XScreenSaver): no
        // grabs, no cursor changes, no input of our own.
        Embedded,
    };
    Mode mode = Mode::Kept;

    // The display to open; empty means $DISPLAY.
    std::string display;

    // Embedded mode: the window to draw on. Unset means the window that
    // $XSCREENSAVER_WINDOW names, else the root window.
    std::optional<unsigned long> windowId;

    // Send updates through MIT-SHM when the server offers it (and the
    // connection is local); otherwise, or when false, through XPutImage.
    bool sharedMemory = true;

    // Kept mode: what the keeper gave the saver child (its monitor's scale
    // too).
    const KeptScreen* kept = nullptr;

    // --scale: each emulated pixel a block of this many X pixels a side;
    // unset, the desktop's own (see x11_scale.h). Kept mode takes the
    // keeper's.
    std::optional<int> scale;

    // The clock the host reads; null for the system's.
    Clock* clock = nullptr;
};

class X11Host : public DesktopHost {
  public:
    // True when updates go through shared memory.
    virtual bool sharedMemory() const = 0;

    // The X window that shows the framebuffer (0 when none does, as in
    // configuration mode).
    virtual unsigned long window() const = 0;
    // Configuration mode: the X window of a surface, 0 for none.
    virtual unsigned long surfaceWindow(uint32_t surface) const = 0;

    // Sends everything dirty now, ignoring the coalescing of present(), and
    // returns once the server has it.
    virtual void flush() = 0;
};

// Makes the X11 host for a mode. Fails when the display cannot be opened, the
// window to draw on does not exist, or the screen has no true-colour visual.
Made<X11Host> openX11Host(const X11Options& options);

// A window id as --window-id gives it: decimal, or hexadecimal after "0x".
// Zero, junk and values beyond 32 bits (an X id has 29) are rejected.
std::optional<unsigned long> parseWindowId(std::string_view text);

}  // namespace host
